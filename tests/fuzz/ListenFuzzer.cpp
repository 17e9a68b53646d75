// libFuzzer target of the address `vexa serve --listen ADDR:PORT` takes.
// Input: the option's value.
//
// Checks: an address that is accepted is a real IPv4 or IPv6 address, in
// brackets when it is IPv6, and it reads back the same when printed as the
// server prints the address it listens on.

#include <QHostAddress>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

#include "apps/vexa/serve/GpsdServer.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = vexa::fuzz::Text(data, size);
    QHostAddress address;
    uint16_t port = 0;
    if (!vexa::serve::ParseListen(text, address, port)) return 0;
    VEXA_FUZZ_CHECK(!address.isNull());
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    VEXA_FUZZ_CHECK(v6 || address.protocol() == QAbstractSocket::IPv4Protocol);
    VEXA_FUZZ_CHECK(!v6 || text.starts_with('['));
    const std::string host = address.toString().toStdString();
    const std::string printed = (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    QHostAddress again;
    uint16_t againPort = 1;
    VEXA_FUZZ_CHECK(vexa::serve::ParseListen(printed, again, againPort));
    VEXA_FUZZ_CHECK(again == address && againPort == port);
    return 0;
}
