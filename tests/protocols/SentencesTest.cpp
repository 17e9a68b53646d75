// Outgoing sentences: the position text, the two sentences, the upload by "$PTNLA".

#include <cmath>
#include <cstring>

#include "DecoderFixture.h"
#include "protocols/Sentences.h"

namespace vexa::test {
namespace {

// Checks the text built for sentences sent to the receiver: first FormatLatLon alone, then whole
// sentences from BuildSentence, then what a waypoint request fed to the decoder makes it write to
// the port. The Outgoing fixture sets up the device, position and time text, and its Build turns a
// length of zero into an empty string, so "" as an expected value means that nothing was built.
// Waypoints, their count and the cursor live in rx, and each test sets those it needs before it
// builds or feeds.
TEST(LatLon, TruncatedPieces) {
    struct Case {
        double lat, lon;
        const char* text;
    } cases[] = {
        {42.5, -71.5, "4230.000,N,07130.000,W"},
        {-45.25, 122.75, "4515.000,S,12245.000,E"},
        {0.0, 0.0, "0000.000,S,00000.000,W"},
        {42.99999, 179.99999, "4259.999,N,17959.999,E"},
        {42.50001, -71.50001, "4230.000,N,07130.000,W"},  // 0.6 thousandths: cut, not rounded
        {42.3, -71.3, "4218.000,N,07118.000,W"},  // not 4217.999 from 42.3's binary value
        {33.1, -118.7, "3306.000,N,11842.000,W"},
        {-0.0001, -0.0001, "0000.006,S,00000.006,W"},
        {1.0 / 60 / 1000, 0.5, "0000.001,N,00030.000,E"},
        {NAN, -INFINITY, "0000.000,S,00000.000,W"},
        {1e9, -1e9, "9900.000,N,99900.000,W"},
    };
    for (const Case& c : cases) {
        char out[kLatLonCapacity];
        // With the buffer full of 'Q', a missing terminator shows up as extra characters in the
        // string comparison.
        std::memset(out, 'Q', sizeof out);
        size_t n = FormatLatLon(c.lat, c.lon, out);
        EXPECT_STREQ(out, c.text) << c.lat << "," << c.lon;
        EXPECT_EQ(n, std::strlen(c.text));
    }
}

class Outgoing : public DecoderTest {
protected:
    void SetUp() override {
        Use(DeviceTrimble, -45.25, 122.75);
        std::strcpy(rx.config.timeText, "123000");
        std::strcpy(rx.config.dateText, "040798");
    }
    // The array has kSentenceCapacity bytes whatever `capacity` says, so a test may pass a smaller
    // value but not a larger one.
    std::string Build(int kind, int index, size_t capacity = kSentenceCapacity) {
        char out[kSentenceCapacity];
        size_t n = BuildSentence(rx, out, capacity, kind, index);
        return n ? std::string(out, n) : std::string();
    }
};

TEST_F(Outgoing, InitialisationSentence) {
    EXPECT_EQ(Build(SentenceInit, 0), Nmea("PRWIINIT,V,,,4515.000,S,12245.000,E,100.0,0.0,M,0.0,T,123000,040798"));
}

TEST_F(Outgoing, WaypointSentences) {
    rx.waypoints[0] = {42.5, -71.5};
    rx.waypoints[999] = {1.5, 2.5};
    rx.waypoints[1023] = {-1, -1};
    // The index counts from 0 and the sentence from 1, in at least three digits: index 999 gives
    // 1000. An unnamed waypoint gets VK and that number, padded to eight characters.
    EXPECT_EQ(Build(SentenceWaypoint, 0), Nmea("PTNLC,WPI,001,VK1     ,4230.000,N,07130.000,W,1"));
    EXPECT_EQ(Build(SentenceWaypoint, 999), Nmea("PTNLC,WPI,1000,VK1000  ,0130.000,N,00230.000,E,1"));
    EXPECT_EQ(Build(SentenceWaypoint, 1023), Nmea("PTNLC,WPI,1024,VK1024  ,0100.000,S,00100.000,W,1"));
    EXPECT_EQ(Build(SentenceWaypoint, 1024), "");
    EXPECT_EQ(Build(SentenceWaypoint, -1), "");
    for (int kind : {0, 2, 3, 5}) EXPECT_EQ(Build(kind, 0), "") << kind;
    // Too small a buffer builds nothing rather than a cut sentence.
    EXPECT_EQ(Build(SentenceWaypoint, 0, 20), "");
    EXPECT_EQ(Build(SentenceWaypoint, 0, 53), "");
    // The sentence is 53 characters with its checksum and line end, and the builder wants one byte
    // more than that.
    EXPECT_EQ(Build(SentenceWaypoint, 0, 54).size(), 53u);
}

TEST_F(Outgoing, NamedWaypointSentences) {
    struct Case {
        const char* name;
        const char* field;
    } cases[] = {{"HOME", "HOME    "}, {"EIGHTCHR", "EIGHTCHR"}, {"LONGERNAME", "LONGERNA"}, {"A,B*C$D", "A B C D "}};
    for (const Case& c : cases) {
        rx.waypoints[4] = {42.5, -71.5};
        // The name goes in after the assignment, which replaces the whole waypoint.
        CopyWaypointText(rx.waypoints[4].name, kWaypointNameSize, c.name);
        EXPECT_EQ(Build(SentenceWaypoint, 4), Nmea(std::string("PTNLC,WPI,005,") + c.field + ",4230.000,N,07130.000,W,1"))
            << c.name;
    }
}

TEST_F(Outgoing, UploadBySentence) {
    rx.waypoints[0] = {42.5, -71.5};
    rx.waypoints[1] = {43.5, -72.5};
    rx.waypointCount = 2;
    rx.waypointCursor = 0;
    const std::string ask = Nmea("PTNLA,WPI,,,,,,");
    Feed(ask);
    // Three requests give two sentences: the third finds the cursor at 2, equal to the count, so
    // it writes nothing and marks the transfer complete.
    Feed(ask + ask);
    ASSERT_EQ(port.Writes().size(), 2u);
    EXPECT_EQ(port.Writes()[0], ToBytes(Nmea("PTNLC,WPI,001,VK1     ,4230.000,N,07130.000,W,1")));
    EXPECT_EQ(port.Writes()[1], ToBytes(Nmea("PTNLC,WPI,002,VK2     ,4330.000,N,07230.000,W,1")));
    EXPECT_EQ(rx.transferComplete.load(), 1);
    EXPECT_EQ(rx.waypointCursor.load(), 2);
}

TEST_F(Outgoing, UploadOfAnEmptyListEndsAtOnce) {
    rx.waypointCount = 0;
    rx.waypointCursor = 0;
    std::string bad = Nmea("PTNLA,WPI");
    // Changes the last checksum digit, which stands just before the line end.
    bad[bad.size() - 3] ^= 1;
    Feed(bad);
    EXPECT_EQ(rx.transferComplete.load(), 0) << "a bad checksum never reaches the handler";
    Feed(Nmea("PTNLA,WPI"));
    EXPECT_TRUE(port.Writes().empty());
    EXPECT_EQ(rx.transferComplete.load(), 1);
}

}  // namespace
}  // namespace vexa::test
