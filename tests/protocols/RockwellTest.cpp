// Rockwell binary messages 103, 1000 and 1002, and message 1200.

#include <cmath>
#include <cstring>

#include "DecoderFixture.h"
#include "protocols/Codec.h"
#include "protocols/Rockwell.h"

namespace vexa::test {
namespace {

// Builds binary messages word by word, feeds them to the decoder and checks the record, then
// checks the words of message 1200 that BuildInitMessage writes. Data fills a message by its word
// and byte numbers, and Navigation and Pvt return a complete message in which a test can overwrite
// single words. Message 103 goes to the Rockwell device type, and 1000 and 1002 to the Ketavo
// type, which those tests select first.
constexpr double kPi = 3.141592653589793;
// Pi rounded to single precision. Messages 1000 and 1200 are converted with it, and exact
// comparison needs the same value: 42.5 degrees is 74176495 units of 1e-8 rad with this one but
// 74176493 with kPi.
constexpr double kPiSingle = 3.1415927410125732;

// The data words of a message, filled by byte offset from the message's start.
class Data {
public:
    // Counts the data words alone, two bytes each, without the five words of the header.
    explicit Data(int words) : bytes_(static_cast<size_t>(2 * words), 0) {}
    // Words are numbered from 1 at the message's start, so the first data word is 6: 2 * (6 - 1) =
    // byte 10. The low byte comes first.
    Data& Word(int n, uint16_t v) { return Put(2 * (n - 1), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
    // The low word comes first. The cast to unsigned keeps the bits of a negative value and makes
    // the shift well defined.
    Data& Int32(int n, int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        return Word(n, static_cast<uint16_t>(u)).Word(n + 1, static_cast<uint16_t>(u >> 16));
    }
    Data& Real6(int offset, double v) {
        uint8_t b[6];
        WriteReal6(b, v);
        return Put(offset, Bytes(b, b + 6));
    }
    Data& Real4(int offset, double v) {
        uint8_t b[4];
        WriteReal4(b, v);
        return Put(offset, Bytes(b, b + 4));
    }
    Bytes Message(uint16_t id) const {
        std::vector<uint16_t> words;
        for (size_t i = 0; i < bytes_.size(); i += 2) words.push_back(static_cast<uint16_t>(bytes_[i] | bytes_[i + 1] << 8));
        return RockwellMessage(id, words);
    }

private:
    // Offsets count from the message's first byte; data starts at byte 10.
    Data& Put(int offset, const Bytes& b) {
        // at() throws for an offset in the header or past the end, so a wrong offset cannot write
        // outside the data.
        for (size_t i = 0; i < b.size(); ++i) bytes_.at(static_cast<size_t>(offset - 10) + i) = b[i];
        return *this;
    }
    Bytes bytes_;
};

Data Navigation(uint16_t solution, double east, double north) {
    // 58 data words after 5 header words make word 63, the solution status, the last one.
    Data d(58);
    // The seconds of the day: 12 * 3600 + 34 * 60 + 56.7. The fraction is dropped and not rounded
    // up to 57.
    d.Real6(20, 45296.7)  // 12:34:56
        .Word(14, 4)
        .Word(15, 7)
        .Word(16, 1998)
        .Real4(54, east)
        .Real4(58, north)
        .Real6(66, 42.5 * kPi / 180)
        .Real6(72, -71.5 * kPi / 180)
        .Real4(78, 100.0)
        .Word(63, solution);
    return d;
}

class Rockwell : public DecoderTest {
protected:
    void SetUp() override { Use(DeviceRockwell, 10, 10); }
};

TEST_F(Rockwell, NavigationWithoutSolutionSetsOnlyTheTexts) {
    Feed(Navigation(0x0070, 3, 4).Message(103));  // mode bits set, but bit 3 clear
    EXPECT_EQ(rx.status.load(), 1);
    EXPECT_STREQ(rx.gpsDate, " 7/04/98");
    EXPECT_STREQ(rx.gpsTime, "12:34:56");
    EXPECT_EQ(rx.latitude, 10.0);
    EXPECT_EQ(rx.speed, 0.0);
    EXPECT_EQ(rx.positionAcquired.load(), 0);
}

TEST_F(Rockwell, SolutionModes) {
    struct Case {
        uint16_t solution;
        // Bit 0x08 marks a valid solution, and the three bits above it hold the mode. Modes 0 and
        // 2 give status 1, mode 3 gives 2, modes 4 and 7 give 3.
        int status;
    } cases[] = {{0x08, 1}, {0x28, 1}, {0x38, 2}, {0x48, 3}, {0x78, 3}};
    for (const Case& c : cases) {
        // Starting each row at 0 makes every fix a rise, which is what sets stateSavePending.
        rx.status = 0;
        rx.positionAcquired = 0;
        rx.stateSavePending = 0;
        rx.latitude = 0;
        Feed(Navigation(c.solution, 3, 4).Message(103));
        EXPECT_EQ(rx.status.load(), c.status) << c.solution;
        // The position moves with any valid solution, a fix or not.
        EXPECT_NEAR(rx.latitude, 42.5, 1e-9) << c.solution;
        EXPECT_NEAR(rx.longitude, -71.5, 1e-9) << c.solution;
        EXPECT_NEAR(rx.elevation, 100 * 3.28083989502, 1e-9);
        // East 3 and north 4 give 5 m/s, then converted to miles per hour.
        EXPECT_NEAR(rx.speed, 5 * 2.2369356, 1e-6);
        EXPECT_EQ(rx.positionAcquired.load(), c.status >= 2 ? 1 : 0) << c.solution;
        EXPECT_EQ(rx.stateSavePending.load(), c.status >= 2 ? 1 : 0) << c.solution;
    }
    // Only a rise from below 2 asks for the state key.
    rx.stateSavePending = 0;
    Feed(Navigation(0x48, 3, 4).Message(103));
    EXPECT_EQ(rx.stateSavePending.load(), 0);
}

TEST_F(Rockwell, HeadingFromTheVelocities) {
    struct Case {
        // Degrees run clockwise from north, so -1 east and 1 north is -45 + 360 = 315. The first
        // row moves at about 0.1 m/s and gives 0, not the 151 degrees its direction would be.
        double east, north, heading;
    } cases[] = {{0.05, -0.09, 0}, {1, 0, 90}, {0, -1, 180}, {-1, 0, 270}, {0, 1, 0}, {-1, 1, 315}, {1, 1, 45}};
    for (const Case& c : cases) {
        Feed(Navigation(0x48, c.east, c.north).Message(103));
        EXPECT_NEAR(rx.heading, c.heading, 1e-9) << c.east << "," << c.north;
        EXPECT_GE(rx.heading, 0.0);
        EXPECT_LT(rx.heading, 360.0);
    }
}

TEST_F(Rockwell, TextsNeverOverrun) {
    struct Case {
        double seconds;
        uint16_t day, month, year;
        // The year is shown less 1900, so 2001 gives 101 and 2899 gives 999, the most the text
        // holds. Larger values are cut to the limit and lower ones raised to 0; 359999.9 seconds
        // is the last time that fits, 99:59:59.
        const char *date, *time;
    } cases[] = {
        {3661, 1, 2, 2001, " 2/01/101", " 1:01:01"},
        {1e30, 65535, 65535, 65535, "99/99/999", "99:59:59"},
        {-5, 0, 0, 0, " 0/00/00", " 0:00:00"},
        {359999.9, 31, 12, 2899, "12/31/999", "99:59:59"},
    };
    for (const Case& c : cases) {
        Data d = Navigation(0, 0, 0);
        d.Real6(20, c.seconds).Word(14, c.day).Word(15, c.month).Word(16, c.year);
        // Filled to the end without a terminator, so the decoder has to write its own.
        std::memset(rx.gpsDate, 'Q', sizeof rx.gpsDate);
        Feed(d.Message(103));
        EXPECT_STREQ(rx.gpsDate, c.date) << c.seconds;
        EXPECT_STREQ(rx.gpsTime, c.time) << c.seconds;
    }
}

TEST_F(Rockwell, ShortOrOtherMessagesAreIgnored) {
    // 57 data words end at word 62, one before the solution status.
    Feed(Data(57).Message(103));  // too short to hold the status word
    EXPECT_EQ(rx.status.load(), 1) << "valid data all the same";
    EXPECT_STREQ(rx.gpsTime, "");
    Feed(Navigation(0x48, 0, 0).Message(104));
    EXPECT_STREQ(rx.gpsTime, "");
    EXPECT_EQ(rx.latitude, 10.0);
}

Data Pvt(uint16_t flags10, uint16_t flags11) {
    // 31 data words after the header end at word 36, the course.
    Data d(31);
    d.Word(10, flags10)
        .Word(11, flags11)
        .Word(19, 4)
        .Word(20, 7)
        .Word(21, 1998)
        .Word(22, 9)
        .Word(23, 5)
        .Word(24, 7)
        .Int32(27, 74176493)    // 0.74176493 rad
        .Int32(29, -124791042)  // -1.24791042 rad
        .Int32(31, 12345)       // 123.45 m
        .Int32(34, 250)         // 2.5 m/s
        .Word(36, 1571);        // 1.571 rad
    return d;
}

TEST_F(Rockwell, PositionVelocityTime) {
    Use(DeviceKetavo, 10, 10);
    struct Case {
        uint16_t w10, w11;
        int status;
    } cases[] = {{0x04, 0, 1}, {0x08, 0x02, 1}, {0x10, 0, 1}, {0x03, 0x02, 2}, {0, 0, 3}, {0xFFE3, 0xFFFD, 3}};
    // Any of the bits 0x04, 0x08 and 0x10 in word 10 means no fix. Otherwise bit 0x02 of word 11
    // makes it 2 and not 3. The last row sets all the other bits, which must not matter.
    for (const Case& c : cases) {
        rx.latitude = 10;
        rx.candidateLatitude = 10;
        rx.positionAcquired = 0;
        Feed(Pvt(c.w10, c.w11).Message(1000));
        EXPECT_EQ(rx.status.load(), c.status) << c.w10 << " " << c.w11;
        double lat = 74176493 / 1e8 * 180 / kPiSingle;
        EXPECT_DOUBLE_EQ(rx.candidateLatitude, lat);
        EXPECT_DOUBLE_EQ(rx.candidateLongitude, -124791042 / 1e8 * 180 / kPiSingle);
        // The candidate moves with every message, but the reported position moves only with a fix.
        EXPECT_EQ(rx.latitude, c.status >= 2 ? lat : 10.0);
        EXPECT_EQ(rx.positionAcquired.load(), c.status >= 2 ? 1 : 0);
        EXPECT_STREQ(rx.gpsDate, "07/04/98");
        EXPECT_STREQ(rx.gpsTime, "09:05:07");
        EXPECT_DOUBLE_EQ(rx.elevation, 123.45 * 3.28083989502);
        EXPECT_DOUBLE_EQ(rx.speed, 2.5 * 2.2369356);
        EXPECT_DOUBLE_EQ(rx.heading, 1.571 * 180 / kPiSingle);
    }
    // Unlike message 103, message 1000 does not ask for the state key, even when the status rises
    // from 1 to 2.
    EXPECT_EQ(rx.stateSavePending.load(), 0);
    // Out-of-range words are cut to the two digits each text place holds.
    Data wild = Pvt(0, 0);
    wild.Word(19, 65535).Word(20, 300).Word(21, 2005).Word(22, 65535).Word(23, 100).Word(24, 99);
    Feed(wild.Message(1000));
    // 65535 and 300 are cut to 99. The year 2005 becomes 5, padded with a blank and not a zero.
    EXPECT_STREQ(rx.gpsDate, "99/99/ 5");
    EXPECT_STREQ(rx.gpsTime, "99:99:99");
}

TEST_F(Rockwell, ChannelSummary) {
    Use(DeviceKetavo, 10, 10);
    Data d(45);
    // Bits 1, 2 and 4 count towards N, E and V. Bit 1 is set in 7, 1, 3, 5 and the last 1, so N is
    // 5; 0xFFF8 has none of the three.
    const uint16_t flags[12] = {7, 1, 2, 4, 3, 0, 0xFFF8, 5, 6, 0, 0, 1};
    // Each channel takes three words from word 15 on. The other two are all ones, so reading the
    // wrong word would raise the counts.
    for (int k = 0; k < 12; ++k) d.Word(15 + 3 * k, flags[k]).Word(16 + 3 * k, 0xFFFF).Word(17 + 3 * k, 0xFFFF);
    Feed(d.Message(1002));
    EXPECT_EQ(rx.satellitesN, 5);
    EXPECT_EQ(rx.satellitesE, 4);
    EXPECT_EQ(rx.satellitesV, 4);
}

TEST(InitMessage, WordsOfMessage1200) {
    ReceiverConfig c{};
    SetStartPosition(c, 42.5, -71.5);
    std::strcpy(c.dateText, "040798");
    std::strcpy(c.timeText, "123059");
    uint8_t m[kInitMessageLength];
    // A word the builder leaves unwritten would read 0xEEEE and fail the checks for 0.
    std::memset(m, 0xEE, sizeof m);
    // 54 bytes are 27 words: 5 of header, 21 of data and the data checksum.
    ASSERT_EQ(BuildInitMessage(c, m), 54u);
    auto word = [&](int n) { return ReadWord(m + 2 * (n - 1)); };
    EXPECT_EQ(word(1), 0x81FF);
    EXPECT_EQ(word(2), 1200);
    EXPECT_EQ(word(3), 21);
    EXPECT_EQ(word(4), 0);
    // The fifth word is chosen so that the header sums to 0 modulo 65536.
    EXPECT_EQ((word(1) + word(2) + word(3) + word(4) + word(5)) & 0xFFFF, 0);
    EXPECT_EQ(word(6), 0);
    EXPECT_EQ(word(7), 12);
    for (int n : {8, 9, 10, 21, 22, 23, 24, 25, 26}) EXPECT_EQ(word(n), 0) << n;
    const int dateTime[] = {4, 7, 1998, 12, 30, 59};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(word(11 + i), dateTime[i]) << i;
    auto int32 = [&](int n) { return static_cast<int32_t>(word(n) | word(n + 1) << 16); };
    EXPECT_EQ(int32(17), static_cast<int32_t>(42.5 * kPiSingle / 180 * 1e8));
    EXPECT_EQ(int32(19), static_cast<int32_t>(-71.5 * kPiSingle / 180 * 1e8));
    // Words 6 to 26 and their checksum in word 27 cancel out in the same way.
    unsigned sum = 0;
    for (int n = 6; n <= 27; ++n) sum += word(n);
    EXPECT_EQ(sum & 0xFFFF, 0u);
}

}  // namespace
}  // namespace vexa::test
