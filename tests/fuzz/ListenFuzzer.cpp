// libFuzzer target of the address `vexa serve --listen ADDR:PORT` takes.
// Input: the option's value.
//
// Checks: an address that is accepted is one that inet_pton reads in its
// family's strict form, in brackets when it is IPv6, and it reads back the
// same when printed as the server prints the address it listens on.

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/vexa/serve/GpsdServer.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vexa::fuzz::Text(data, size);
    vexa::serve::HostAddress address;
    uint16_t port = 0;
    if (!vexa::serve::ParseListen(text, address, port)) return 0;
    VEXA_FUZZ_CHECK(!address.IsNull());
    const bool v6 = address.family == vexa::serve::HostAddress::Family::IPv6;
    VEXA_FUZZ_CHECK(!v6 || text.starts_with('['));
    const std::string host = address.ToString();
    unsigned char bytes[16] = {};
    VEXA_FUZZ_CHECK(::inet_pton(v6 ? AF_INET6 : AF_INET, host.c_str(), bytes) == 1);
    const std::string printed = vexa::serve::EndpointText(address, port);
    vexa::serve::HostAddress again;
    uint16_t againPort = 1;
    VEXA_FUZZ_CHECK(vexa::serve::ParseListen(printed, again, againPort));
    VEXA_FUZZ_CHECK(again == address && againPort == port);
    return 0;
}
