// libFuzzer target of the request lines a gpsd client sends to `vexa serve`.
// Input: the line, without its end. Checks what the server relies on: one
// request for at least one byte, an error only last and always with a message
// a client can read, and a watch policy that reads back from the WATCH object
// the server answers with.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/vexa/serve/GpsdJson.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using vexa::serve::Request;

bool Ascii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// What the server answers with is one JSON object.
void ObjectOf(const std::string& json) {
    const nlohmann::json document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    VEXA_FUZZ_CHECK(!document.is_discarded() && document.is_object());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line = vexa::fuzz::Text(data, size);
    const std::vector<Request> requests = vexa::serve::ParseRequestLine(line);
    VEXA_FUZZ_CHECK(requests.size() <= size);
    for (size_t i = 0; i < requests.size(); ++i) {
        const Request& r = requests[i];
        if (r.kind == Request::Kind::Error) {
            VEXA_FUZZ_CHECK(i + 1 == requests.size());
            VEXA_FUZZ_CHECK(!r.error.empty() && r.error.size() < 200);
            ObjectOf(vexa::serve::ErrorJson(r.error));
            continue;
        }
        VEXA_FUZZ_CHECK(r.error.empty());
        if (r.kind != Request::Kind::Watch) {
            VEXA_FUZZ_CHECK(!r.enable && !r.json && !r.device);
            continue;
        }
        vexa::serve::WatchPolicy policy;
        policy.enable = r.enable.value_or(false);
        policy.json = r.json.value_or(false);
        policy.device = r.device.value_or("");
        const std::string answer = vexa::serve::WatchJson(policy);
        ObjectOf(answer);
        // Each byte of a path is written as a code point of its own, so only an
        // ASCII path reads back the same.
        if (!Ascii(policy.device)) continue;
        const std::vector<Request> again = vexa::serve::ParseRequestLine("?WATCH=" + answer + ";");
        VEXA_FUZZ_CHECK(again.size() == 1 && again[0].kind == Request::Kind::Watch);
        VEXA_FUZZ_CHECK(again[0].enable == policy.enable && again[0].json == policy.json);
        VEXA_FUZZ_CHECK(again[0].device.value_or("") == policy.device);
    }
    return 0;
}
