// The start-up message each receiver type gets before the first read.

#include <cstring>

#include "DecoderFixture.h"
#include "protocols/Codec.h"
#include "protocols/Rockwell.h"
#include "protocols/Sentences.h"
#include "link/LinkStartup.h"

namespace vexa::test {
namespace {

// Runs InitializeDevice for the receiver types and compares the bytes written and the order of the
// control line changes around them. The type decides the message: one gets a text sentence, one a
// binary message, and the others tested get nothing, but RTS is raised and lowered each time.
// SetTexts fills the configuration both messages are built from; it leaves the last byte of each
// text untouched, so the configuration must start out zeroed for the texts to end properly.
void SetTexts(ReceiverConfig& c, const char* lat, char ns, const char* lon, char ew, const char* date, const char* time) {
    std::strncpy(c.latitudeText, lat, sizeof c.latitudeText - 1);
    c.latitudeHemisphere = ns;
    std::strncpy(c.longitudeText, lon, sizeof c.longitudeText - 1);
    c.longitudeHemisphere = ew;
    std::strncpy(c.dateText, date, sizeof c.dateText - 1);
    std::strncpy(c.timeText, time, sizeof c.timeText - 1);
}

class Startup : public DecoderTest {};

TEST_F(Startup, GarminSensorGetsItsInitialisationSentence) {
    Use(DeviceGarmin30);
    SetTexts(rx.config, "4230.500", 'N', "07130.000", 'W', "040798", "123000");
    EXPECT_TRUE(InitializeDevice(rx));
    EXPECT_EQ(port.ControlSequence(), "RTS+ WRITE RTS-");
    ASSERT_EQ(port.Writes().size(), 1u);
    // The two digits after the asterisk are the exclusive or of the characters between the dollar
    // sign and the asterisk.
    EXPECT_EQ(port.Writes()[0], ToBytes("$PGRMI,4230.500,N,07130.000,W,040798,123000*6F\r\n"));
    EXPECT_EQ(port.Writes()[0].size(), 48u);
}

TEST_F(Startup, EmptyConfigurationIsSentAllTheSame) {
    Use(DeviceGarmin30);
    rx.config = ReceiverConfig{};
    // The fresh configuration has lost the device index, so it is set again.
    rx.config.deviceIndex = DeviceGarmin30;
    EXPECT_TRUE(InitializeDevice(rx));
    ASSERT_EQ(port.Writes().size(), 1u);
    // Six empty fields remain as bare commas; an unset hemisphere adds no character.
    EXPECT_EQ(port.Writes()[0], ToBytes(Nmea("PGRMI,,,,,,")));
}

TEST_F(Startup, RockwellGetsMessage201) {
    Use(DeviceRockwell, 42.5, -71.5);
    SetTexts(rx.config, "4230.000", 'N', "07130.000", 'W', "040798", "123059");
    EXPECT_TRUE(InitializeDevice(rx));
    EXPECT_EQ(port.ControlSequence(), "RTS+ WRITE RTS-");
    ASSERT_EQ(port.Writes().size(), 1u);
    const Bytes m = port.Writes()[0];
    ASSERT_EQ(m.size(), 72u);
    // Words are sent low byte first: C9 00 is 201, and 1E 00 is the 30 data words. The fifth word,
    // 0x7D1A, brings the four before it to zero in 16 bits.
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 12), (Bytes{0xFF, 0x81, 0xC9, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x1A, 0x7D, 0x2C, 0x00}));
    for (int i = 12; i < 30; ++i) EXPECT_EQ(m[i], 0) << i;
    for (int i = 42; i < 58; ++i) EXPECT_EQ(m[i], 0) << i;
    // Positions travel in radians as six byte reals, south and west negative.
    EXPECT_NEAR(ReadReal6(&m[30]), 42.5 * 3.141592653589793 / 180, 1e-11);
    EXPECT_NEAR(ReadReal6(&m[36]), -71.5 * 3.141592653589793 / 180, 1e-11);
    const int words[] = {12, 30, 59, 4, 7, 1998};  // hours, minutes, seconds, day, month, year
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ReadWord(&m[58 + 2 * i]), words[i]) << i;
    unsigned sum = 0;
    // Starts after the 10 byte header and takes in 30 data words plus the checksum at 70.
    for (int i = 10; i < 72; i += 2) sum += ReadWord(&m[i]);
    EXPECT_EQ(sum & 0xFFFF, 0u) << "data words and checksum sum to zero";
}

// Two digits from 80 up belong to the 1900s, those below to the 2000s. A date too short to hold a
// year reads as 0 and so becomes 2000.
TEST_F(Startup, CenturyOfTheTwoYearDigits) {
    struct Case {
        const char* date;
        int year;
    } cases[] = {{"010179", 2079}, {"010180", 1980}, {"010198", 1998}, {"010100", 2000}, {"01", 2000}};
    for (const Case& c : cases) {
        ReceiverConfig config{};
        std::strncpy(config.dateText, c.date, sizeof config.dateText - 1);
        uint8_t m[kStartupMessageLength];
        BuildStartupMessage201(config, m);
        EXPECT_EQ(ReadWord(m + 68), c.year) << c.date;
        uint8_t init[kInitMessageLength];
        BuildInitMessage(config, init);
        EXPECT_EQ(ReadWord(init + 24), c.year) << c.date;
    }
}

TEST_F(Startup, OtherTypesSendNothingButStillPulseRts) {
    for (int device : {0, 1, 3, 5, 6, 7, 8}) {
        port.Clear();
        Use(device);
        EXPECT_TRUE(InitializeDevice(rx)) << device;
        EXPECT_EQ(port.ControlSequence(), "RTS+ RTS-") << device;
    }
    // An index outside the table fails, but RTS is still lowered again.
    for (int device : {kDeviceCount, -1}) {
        port.Clear();
        rx.linkDevice = device;
        EXPECT_FALSE(InitializeDevice(rx)) << device;
        EXPECT_EQ(port.ControlSequence(), "RTS+ RTS-") << device;
    }
}

TEST_F(Startup, FailedWriteFailsTheStartup) {
    for (int device : {DeviceGarmin30, DeviceRockwell}) {
        port.Clear();
        Use(device);
        port.failWrites = true;
        EXPECT_FALSE(InitializeDevice(rx)) << device;
        // RTS must not stay raised after a failed write.
        EXPECT_EQ(port.ControlSequence(), "RTS+ RTS-") << device;
        port.failWrites = false;
    }
    rx.portHandle = nullptr;
    EXPECT_FALSE(InitializeDevice(rx)) << "no port to write to";
    // This type has nothing to send, so the lack of a port does not fail it.
    rx.linkDevice = DeviceGenericNmea;
    EXPECT_TRUE(InitializeDevice(rx));
}

// Reading stops at the first character that is not a digit: "1x" gives 1, "x2" gives 0.
TEST(TextPieces, TwoDigitsOrZero) {
    struct Case {
        const char* text;
        size_t at;
        int value;
    } cases[] = {{"123456", 0, 12}, {"123456", 4, 56}, {"1x3456", 0, 1}, {"x23456", 0, 0}, {"12", 2, 0}, {"1", 0, 1}};
    for (const Case& c : cases) {
        char text[10] = {};
        std::strncpy(text, c.text, 9);
        EXPECT_EQ(TextPiece(text, sizeof text, c.at), c.value) << c.text << " at " << c.at;
    }
    char full[10];
    std::memset(full, '9', sizeof full);  // no terminator: nothing past the buffer is read
    EXPECT_EQ(TextPiece(full, sizeof full, 8), 99);
    // Only one byte is left at offset 9, so a single digit counts.
    EXPECT_EQ(TextPiece(full, sizeof full, 9), 9);
}

}  // namespace
}  // namespace vexa::test
