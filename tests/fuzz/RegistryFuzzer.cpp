// libFuzzer target of the registration file: the reading of a value, and the
// replacement and removal of the module's keys in a file that holds anything.
// Input: the file.
//
// Checks: the keys written read back, and are gone once removed; keys
// outside the roots read as before throughout; registering twice changes
// nothing the second time; unregistering leaves no more than the file held
// (and the line end that registering adds after a last line without one).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/module/Registry.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using vexa::registry::Key;

const std::vector<std::string> kRoots = {"CLSID\\{A}", "VEXA32.VEXACtrl.1"};
const std::vector<Key> kOurs = {
    {"CLSID\\{A}", {{"@", "VEXA Control"}}},
    {"CLSID\\{A}\\InprocServer32", {{"@", "/lib/libvexa32.so.1"}, {"ThreadingModel", "Apartment"}}},
    {"VEXA32.VEXACtrl.1\\CLSID", {{"@", "{A}"}}},
};

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace registry = vexa::registry;
    const std::filesystem::path file = vexa::fuzz::WriteScratch("registry.ini", data, size);
    const std::optional<std::string> other = registry::ReadValue("Other\\Key", "@", file);
    const std::optional<std::string> otherNamed = registry::ReadValue("CLSID\\{B}", "Name", file);

    VEXA_FUZZ_CHECK(registry::ReplaceKeys(kRoots, kOurs, file).ok);
    const std::string registered = Contents(file);
    for (const Key& key : kOurs)
        for (const auto& [name, value] : key.values) VEXA_FUZZ_CHECK(registry::ReadValue(key.path, name, file) == value);
    VEXA_FUZZ_CHECK(registry::ReadValue("Other\\Key", "@", file) == other);
    VEXA_FUZZ_CHECK(registry::ReadValue("CLSID\\{B}", "Name", file) == otherNamed);
    VEXA_FUZZ_CHECK(registry::ReplaceKeys(kRoots, kOurs, file).ok);
    VEXA_FUZZ_CHECK(Contents(file) == registered);

    VEXA_FUZZ_CHECK(registry::RemoveKeys(kRoots, file).ok);
    for (const Key& key : kOurs) VEXA_FUZZ_CHECK(!registry::ReadValue(key.path, "@", file));
    VEXA_FUZZ_CHECK(registry::ReadValue("Other\\Key", "@", file) == other);
    VEXA_FUZZ_CHECK(registry::ReadValue("CLSID\\{B}", "Name", file) == otherNamed);
    // Nothing but the line end registering may add after a last line without one.
    VEXA_FUZZ_CHECK(Contents(file).size() <= size + 1);
    return 0;
}
