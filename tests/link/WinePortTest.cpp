// The Windows serial port under Wine, on COM1, which wine_line.py puts on a
// pseudo-terminal whose far end echoes every byte.

#include <gtest/gtest.h>

#include <string>

#include "platform/CommSettings.h"
#include "platform/SerialPort.h"

namespace vexa {
namespace {

std::unique_ptr<SerialPort> OpenCom1() {
    PortError error = PortError::Failed;
    auto port = SerialPort::Open("COM1", &error);
    EXPECT_TRUE(port) << DescribePortError(error);
    if (!port) return port;
    LineSettings settings;
    EXPECT_TRUE(BuildLineSettings("baud=4800 parity=N data=8 stop=1", settings));
    EXPECT_TRUE(port->SetTimeouts());
    EXPECT_TRUE(port->SetLineSettings(settings));
    return port;
}

// What comes back for `sent`, read until it is all there or reads bring
// nothing more.
std::string Exchange(SerialPort& port, const std::string& sent) {
    EXPECT_EQ(port.Write(reinterpret_cast<const uint8_t*>(sent.data()), sent.size()),
              static_cast<long>(sent.size()));
    std::string got;
    for (int idle = 0; got.size() < sent.size() && idle < 20;) {
        uint8_t buffer[256];
        const long n = port.Read(buffer, sizeof buffer);
        if (n < 0) break;
        if (n == 0) ++idle;
        got.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    return got;
}

// Wine does not refuse a second opener of a port opened without sharing, as
// Windows does, so exclusive use is not shown here.
TEST(WinePort, OpensCom1ByEitherName) {
    for (const char* name : {"COM1", "com1", "\\\\.\\COM1"}) {
        PortError error = PortError::Failed;
        EXPECT_TRUE(SerialPort::Open(name, &error)) << name << ": " << DescribePortError(error);
        EXPECT_EQ(error, PortError::None) << name;
    }
    PortError error = PortError::None;
    EXPECT_FALSE(SerialPort::Open("COM9", &error));
    EXPECT_EQ(error, PortError::NotFound);
}

TEST(WinePort, BytesWrittenComeBackInEveryReadMode) {
    auto port = OpenCom1();
    ASSERT_TRUE(port);
    EXPECT_TRUE(port->Purge());
    const std::string sentence = "$GPRMC,225446,A,4916.45,N,12311.12,W,000.5,054.7,191194,020.3,E*68\r\n";
    for (ReadMode mode : {ReadMode::Window, ReadMode::Quiet, ReadMode::Arrival}) {
        SCOPED_TRACE(static_cast<int>(mode));
        port->SetReadMode(mode);
        EXPECT_EQ(Exchange(*port, sentence), sentence);
    }
    // A unit longer than one read's buffer arrives whole over several reads.
    port->SetReadMode(ReadMode::Window);
    const std::string block(1000, 'x');
    EXPECT_EQ(Exchange(*port, block), block);
}

TEST(WinePort, AReadWithNothingComingReturnsEmpty) {
    auto port = OpenCom1();
    ASSERT_TRUE(port);
    EXPECT_TRUE(port->Purge());
    uint8_t buffer[256];
    EXPECT_EQ(port->Read(buffer, sizeof buffer), 0);
}

}  // namespace
}  // namespace vexa
