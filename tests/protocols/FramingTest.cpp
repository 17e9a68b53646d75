// Cutting, checking and dispatching units, over the whole DecodeInput path.

#include <cctype>
#include <cstring>

#include "DecoderFixture.h"
#include "protocols/Announcement.h"
#include "protocols/Frame.h"
#include "protocols/Garmin.h"
#include "protocols/Rockwell.h"

namespace vexa::test {
namespace {

// An alias of the shared fixture, so these tests get their own suite name; receiver, decoder state
// and port are new for each test.
class Framing : public DecoderTest {};

// 2^31 semicircles make 180 degrees, so 0x20000000 is 45. The product is taken in double, since
// 180 times most int32 values would overflow.
double Degrees(int32_t semicircles) { return semicircles * 180.0 / 2147483648.0; }

TEST_F(Framing, ChecksumRulesForSentences) {
    const std::string good = Nmea("PGRMZ,100,f,2");
    ASSERT_EQ(good, "$PGRMZ,100,f,2*1B\r\n");  // a checksum with a letter digit
    std::string lower = good;
    // Index 16 is the B of 1B: the star is at 14 and the digits follow it.
    lower[16] = static_cast<char>(std::tolower(lower[16]));
    struct Case {
        const char* legend;
        std::string line;
        bool accepted;
    } cases[] = {
        {"upper-case digits", good, true},
        {"lower-case digits", lower, true},
        {"wrong checksum", "$PGRMZ,100,f,2*1C\r\n", false},
        {"no checksum", "$PGRMZ,100,f,2\r\n", false},
        {"space before the line end", "$PGRMZ,100,f,2*1B \r\n", false},
        {"one digit", "$PGRMZ,100,f,2*1\r\n", false},
        {"three digits", "$PGRMZ,100,f,2*1B0\r\n", false},
        {"not hexadecimal", "$PGRMZ,100,f,2*1G\r\n", false},
        {"byte in front of the $", " " + good, false},
        {"body altered", "$PGRMZ,101,f,2*1B\r\n", false},
    };
    // Use leaves elevation, status and inputLength alone, so they are cleared here; otherwise an
    // accepted line would make the next rejected one look accepted.
    for (const Case& c : cases) {
        rx.elevation = 0.0;
        rx.status = 0;
        st.inputLength = 0;
        Use(DeviceGenericNmea);
        Feed(c.line);
        EXPECT_EQ(rx.elevation == 100.0, c.accepted) << c.legend;
        EXPECT_EQ(rx.status.load(), c.accepted ? 1 : 0) << c.legend;
        // A refused line is consumed as well, so it cannot spoil the one after it.
        EXPECT_EQ(st.inputLength, 0) << c.legend;
    }
}

TEST_F(Framing, SentenceSplitOverReadsAndSeveralInOneRead) {
    Use(DeviceGenericNmea);
    const std::string a = Nmea("GPGGA,120000,4230.000,N,07130.000,W,1,08,0.9,100.0,M,,,,");
    const std::string fix = Nmea("GPGSA,A,3,,,,,,,,,,,,,2.5,1.3,2.1");
    const std::string b = Nmea("GPGGA,120001,4231.000,N,07131.000,W,1,08,0.9,200.0,M,,,,");
    // Everything in one read, in order: the fix promotes the first position only.
    Feed(a + fix + b);
    // The second GGA came after the GSA, so its 42 degrees 31 minutes stays in the candidate
    // fields while the position keeps the first one's 42.5.
    EXPECT_DOUBLE_EQ(rx.latitude, 42.5);
    EXPECT_DOUBLE_EQ(rx.longitude, -71.5);
    EXPECT_NEAR(rx.candidateLatitude, 42 + 31 / 60.0, 1e-12);
    // Elevation does not wait for the fix as the position does. The 200 metres of the second GGA
    // are stored in feet, about 656.17.
    EXPECT_NEAR(rx.elevation, 200 * 3.28083989502, 1e-9);

    // A sentence cut in two is decoded when its line end arrives.
    Use(DeviceGenericNmea, 10, -10);
    const std::string c = Nmea("PGRMZ,321,f,3");
    Feed(c.substr(0, 10));
    EXPECT_EQ(st.inputLength, 10);
    EXPECT_NE(rx.elevation, 321.0);
    // The line is 19 bytes: 10 went before, these 8 run up to and include the CR, and the LF is
    // still to come. A CR alone must not complete the line.
    Feed(c.substr(10, c.size() - 11));
    EXPECT_NE(rx.elevation, 321.0);
    Feed(c.substr(c.size() - 1));
    EXPECT_EQ(rx.elevation, 321.0);
    EXPECT_EQ(st.inputLength, 0);
}

TEST_F(Framing, AnyReadSizeGivesTheSameResult) {
    // Sentences and packets mixed, with stuffed DLEs, cut at every possible place.
    Bytes wp1 = GarminPacket(GarminWaypoint, Bytes{'A', 'B', 'C', 'D', 'E', 'F', 0x10, 0x03, 0x10, 0x10, 1, 2, 3, 4});
    // The longitude ends in a DLE directly before the checksum, so a doubled DLE also falls at the
    // very end of the data.
    Bytes wp2 = GarminPacket(GarminWaypoint, Bytes{'G', 'H', 'I', 'J', 'K', 'L', 0, 0, 0, 0x20, 0, 0, 0, 0x10});
    Bytes stream = Concat({ToBytes(Nmea("PGRMZ,50,f,3")), Stuffed(wp1), Stuffed(wp2), ToBytes(Nmea("PGRMZ,60,f,3"))});
    for (size_t chunk : {1u, 2u, 3u, 5u, 7u, 13u, 64u, 256u}) {
        // These fields carry over from the previous chunk size, and Use does not reset them;
        // without this the count would go on from 2.
        rx.waypointCount = 0;
        st.inputLength = 0;
        rx.elevation = 0;
        Use(DeviceGarmin45);
        port.Clear();
        Feed(stream, chunk);
        ASSERT_EQ(rx.waypointCount.load(), 2) << "chunk " << chunk;
        // Coordinates are sent low byte first, so the data bytes 10 03 10 10 make 0x10100310. The
        // value comes out right only if each doubled DLE was reduced to one.
        EXPECT_DOUBLE_EQ(rx.waypoints[0].latitude, Degrees(0x10100310)) << chunk;
        EXPECT_DOUBLE_EQ(rx.waypoints[0].longitude, Degrees(0x04030201)) << chunk;
        EXPECT_DOUBLE_EQ(rx.waypoints[1].latitude, Degrees(0x20000000)) << chunk;
        EXPECT_DOUBLE_EQ(rx.waypoints[1].longitude, Degrees(0x10000000)) << chunk;
        // The closing sentence's 60 replaces the 50 of the opening one, which shows that text is
        // still read after two packets.
        EXPECT_EQ(rx.elevation, 60.0) << chunk;
        EXPECT_EQ(st.inputLength, 0) << chunk;
        // Two packets leave this at 1, and it stays 1 from round to round without a reset: it is a
        // flag, not a count.
        EXPECT_EQ(rx.ackPending.load(), 1) << chunk;
    }
}

TEST_F(Framing, PacketHoldingDleEtxInItsDataArrivesWhole) {
    Use(DeviceGarmin45);
    // Latitude bytes 10 03 00 00: the data holds the pair that ends a packet.
    Bytes data{'V', 'K', '0', '0', '1', ' ', 0x10, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
    Bytes wire = Stuffed(GarminPacket(GarminWaypoint, data));
    // The three framing bytes and six name characters fill indexes 0 to 8, so the stuffed latitude
    // starts here. DLE DLE ETX is data; only an undoubled DLE before ETX ends the packet.
    ASSERT_EQ(wire[9], 0x10);
    ASSERT_EQ(wire[10], 0x10);
    ASSERT_EQ(wire[11], 0x03);
    Feed(wire);
    ASSERT_EQ(rx.waypointCount.load(), 1);
    EXPECT_DOUBLE_EQ(rx.waypoints[0].latitude, Degrees(0x0310));
    // Longitude bytes 00 00 00 80 form 0x80000000, the lowest int32, which is -2^31 semicircles or
    // -180 degrees.
    EXPECT_DOUBLE_EQ(rx.waypoints[0].longitude, -180.0);
    EXPECT_EQ(st.inputLength, 0);
}

TEST_F(Framing, PacketOfSizeSixteenIsAccepted) {
    Use(DeviceGarmin45);
    // Sixteen is 0x10, the DLE value itself. It is also two bytes more than the 14 used in the
    // other waypoint packets, and the waypoint is stored all the same.
    Bytes data(16, 0);
    data[6] = 0x01;  // latitude 1 semicircle
    Bytes wire = Stuffed(GarminPacket(GarminWaypoint, data));
    ASSERT_EQ(wire[2], 0x10);
    ASSERT_EQ(wire[3], 0x10);  // the size byte is stuffed like the rest
    Feed(wire);
    ASSERT_EQ(rx.waypointCount.load(), 1);
    EXPECT_DOUBLE_EQ(rx.waypoints[0].latitude, Degrees(1));
}

TEST_F(Framing, ChecksumOfTenIsStuffedAndAccepted) {
    Use(DeviceGarmin45);
    // Choose data so that the checksum byte is itself a DLE.
    Bytes data(14, 0);
    Bytes packet = GarminPacket(GarminWaypoint, data);
    // The first packet only serves to learn the checksum C of zero data. Adding C - 0x10 to the
    // sum lowers the checksum by as much, leaving 0x10, so the wire ends in DLE DLE DLE ETX.
    data[13] = static_cast<uint8_t>(packet[packet.size() - 3] - 0x10);
    packet = GarminPacket(GarminWaypoint, data);
    ASSERT_EQ(packet[packet.size() - 3], 0x10);
    Feed(Stuffed(packet));
    EXPECT_EQ(rx.waypointCount.load(), 1);
}

TEST_F(Framing, BadPacketsAreDroppedAndTheNextIsRead) {
    Use(DeviceGarmin45);
    Bytes good = GarminPacket(GarminWaypoint, Bytes(14, 0x01));
    Bytes badSum = good;
    // One data byte changes while the checksum stays, so only the sum is wrong.
    badSum[5] ^= 0x01;
    Bytes shortSize = good;
    shortSize[2] = 13;  // the size does not match the data
    // Lowering the size byte by one lowers the sum by one, so the checksum goes up by one to
    // match. The packet then fails on its size alone.
    shortSize[shortSize.size() - 3] = static_cast<uint8_t>(shortSize[shortSize.size() - 3] + 1);
    Bytes cutShort(good.begin(), good.begin() + 8);  // a packet that lost its end
    struct Case {
        const char* legend;
        Bytes bytes;
    } cases[] = {
        {"checksum", badSum},
        {"size", shortSize},
        {"cut short, then a packet", cutShort},
        {"noise in front", ToBytes("xyz")},
        {"stray CR in front", ToBytes("\r")},
    };
    for (const Case& c : cases) {
        rx.waypointCount = 0;
        st.inputLength = 0;
        rx.ackPending = 0;
        // Both go in as one read, so the decoder has to find the good packet's start in bytes it
        // already holds.
        Feed(Concat({c.bytes, Stuffed(good)}));
        // Exactly one: a 0 would mean the bad bytes took the good packet with them, a 2 that the
        // bad packet was stored.
        EXPECT_EQ(rx.waypointCount.load(), 1) << c.legend;
        EXPECT_EQ(st.inputLength, 0) << c.legend;
    }
    // A bad packet alone is neither stored nor acknowledged.
    rx.waypointCount = 0;
    rx.ackPending = 0;
    Feed(badSum);
    EXPECT_EQ(rx.waypointCount.load(), 0);
    EXPECT_EQ(rx.ackPending.load(), 0);
}

TEST_F(Framing, BrokenPacketInFrontOfSentencesCostsOnlyTheLineItRunsInto) {
    Use(DeviceGarmin45);
    Bytes good = GarminPacket(GarminWaypoint, Bytes(14, 0x01));
    Bytes sixteen = Stuffed(GarminPacket(GarminWaypoint, Bytes(16, 0x01)));
    struct Case {
        const char* legend;
        Bytes bytes;
    } cases[] = {
        {"lone DLE", Bytes{0x10}},
        {"packet that lost its end", Bytes(good.begin(), good.begin() + 8)},
        {"packet of stuffed size 16 that lost its end", Bytes(sixteen.begin(), sixteen.begin() + 9)},
        {"DLE DLE pairs and no end", Bytes{0x10, 0x23, 0x02, 0x10, 0x10, 0x10, 0x10}},
    };
    // Once more bytes have come than the size byte allows, the line is given up.
    const Bytes lost = ToBytes(Nmea("PGRMZ,50,f,3"));
    Bytes kept;
    // Twelve lines of 19 bytes give 228 bytes, enough to run past the size a broken packet
    // claimed. After the lone DLE, for instance, the line's $ and P stand where id and size
    // belong, and P is 80.
    for (int i = 0; i < 12; ++i) kept = Concat({kept, ToBytes(Nmea("PGRMZ," + std::to_string(100 + i) + ",f,3"))});
    for (const Case& c : cases) {
        for (size_t chunk : {1u, 256u}) {
            rx.elevation = 0.0;
            st.inputLength = 0;
            Feed(Concat({c.bytes, lost}), chunk);
            // This line arrives while the broken packet still looks unfinished, so it is swallowed
            // as packet bytes.
            EXPECT_NE(rx.elevation, 50.0) << c.legend;
            Feed(kept, chunk);
            // The last of the twelve lines carries 111, so this value means that line reading has
            // resumed.
            EXPECT_EQ(rx.elevation, 111.0) << c.legend << ", chunk " << chunk;
            EXPECT_EQ(st.inputLength, 0) << c.legend << ", chunk " << chunk;
        }
    }
    // A packet whose data holds CR LF is not taken for a line while it arrives.
    Bytes crlf = GarminPacket(GarminWaypoint, Bytes{'V', 'K', 0x0D, 0x0A, '1', ' ', 0x0D, 0x0A, 0, 0, 1, 0, 0, 0});
    for (size_t chunk : {1u, 5u, 256u}) {
        rx.waypointCount = 0;
        st.inputLength = 0;
        rx.elevation = 0.0;
        Feed(Concat({Stuffed(crlf), ToBytes(Nmea("PGRMZ,80,f,3"))}), chunk);
        ASSERT_EQ(rx.waypointCount.load(), 1) << "chunk " << chunk;
        // The latitude bytes are 0D 0A 00 00, giving 0x0A0D. Cutting at that CR LF would have lost
        // the waypoint.
        EXPECT_DOUBLE_EQ(rx.waypoints[0].latitude, Degrees(0x0A0D));
        EXPECT_EQ(rx.elevation, 80.0) << "chunk " << chunk;
    }
}

TEST_F(Framing, FullBufferWithoutLineEndIsDiscarded) {
    Use(DeviceGarmin30);
    // 512 bytes fill the input buffer. With no line end in them nothing could ever be cut, so they
    // are thrown away to make room.
    Feed(std::string(512, 'x'));
    EXPECT_EQ(st.inputLength, 0);
    Feed(std::string(300, 'y'));
    EXPECT_EQ(st.inputLength, 300);
    // 300 + 212 reaches 512 in the middle of this read. The held text goes at that point, and the
    // rest of the same read, the sentence, must still be decoded.
    Feed(std::string(212, 'y') + Nmea("PGRMZ,77,f,3"));
    EXPECT_EQ(rx.elevation, 77.0);
    EXPECT_EQ(st.inputLength, 0);
}

TEST_F(Framing, StrayCarriageReturnHoldsTextUntilTheBufferFills) {
    Use(DeviceGenericNmea);
    // The search stops at the first CR, which has no LF behind it, so the complete sentence after
    // it is not seen.
    Feed("\r" + Nmea("PGRMZ,77,f,3"));
    EXPECT_EQ(rx.elevation, 0.0);
    EXPECT_EQ(rx.status.load(), 0);
    // Filling the buffer is what clears the blocked text; the sentence held in it is lost and only
    // the next one is read.
    Feed(std::string(512 - st.inputLength, 'z'));
    EXPECT_EQ(st.inputLength, 0);
    Feed(Nmea("PGRMZ,78,f,3"));
    EXPECT_EQ(rx.elevation, 78.0);
}

TEST_F(Framing, UnknownDeviceDecodesNothing) {
    for (int device : {-1, 8, 1000}) {
        // Only linkDevice is set, since that is the index the decoder goes by; config.deviceIndex
        // plays no part here.
        rx.linkDevice = device;
        // Pretends that three bytes were left from an earlier read; they have to go too, not just
        // the new ones.
        st.inputLength = 3;
        std::string line = Nmea("PGRMZ,77,f,3");
        DecodeInput(rx, st, reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()));
        EXPECT_EQ(st.inputLength, 0) << device;
        EXPECT_EQ(rx.status.load(), 0) << device;
        EXPECT_EQ(rx.elevation, 0.0) << device;
    }
}

TEST_F(Framing, BytesAreNeitherChangedNorReadPastTheCount) {
    Use(DeviceGenericNmea);
    std::string line = Nmea("PGRMZ,77,f,3");
    std::string copy = line + "$GP";  // the bytes after the count must not be taken
    DecodeInput(rx, st, reinterpret_cast<const uint8_t*>(copy.data()), static_cast<int>(line.size()));
    EXPECT_EQ(copy, line + "$GP");
    EXPECT_EQ(rx.elevation, 77.0);
    // Had the three extra bytes been taken, they would be waiting here as the start of a sentence.
    EXPECT_EQ(st.inputLength, 0);
}

// --- binary messages ---

TEST_F(Framing, RockwellMessagesCheckTheirHeaderAndData) {
    Use(DeviceKetavo);
    std::vector<uint16_t> words(43, 0);
    words[9] = 7;  // word 15: channel 0 status
    Bytes good = RockwellMessage(1002, words);
    Bytes badHeader = good;
    // Bytes 8 and 9 are the fifth word, the header checksum, which brings the sum of the five
    // header words to zero modulo 65536.
    badHeader[8] ^= 1;
    Bytes badData = good;
    // The last byte is the high half of the data checksum; the header stays valid, so only the
    // second check can refuse this message.
    badData[good.size() - 1] ^= 1;
    struct Case {
        const char* legend;
        Bytes bytes;
        bool accepted;
    } cases[] = {
        {"good", good, true},
        {"header checksum", badHeader, false},
        {"data checksum", badData, false},
    };
    for (const Case& c : cases) {
        rx.satellitesN = rx.satellitesE = rx.satellitesV = 0;
        st.inputLength = 0;
        Feed(c.bytes);
        EXPECT_EQ(rx.satellitesV, c.accepted ? 1 : 0) << c.legend;
    }
    // No data words: ten bytes, no data checksum.
    Bytes empty = RockwellMessage(1002, {});
    ASSERT_EQ(empty.size(), 10u);
    rx.status = 0;
    // A message without data is complete after its five header words. Waiting for a data checksum
    // would hold it back and swallow what follows.
    Feed(empty);
    EXPECT_EQ(rx.status.load(), 1);
    EXPECT_EQ(st.inputLength, 0);
}

TEST_F(Framing, TextInFrontOfAMessageIsDropped) {
    Use(DeviceRockwell);
    Bytes nav = RockwellMessage(103, std::vector<uint16_t>(58, 0));  // no valid solution
    Feed(Concat({ToBytes(Nmea("GPGGA,120000,4230.000,N,07130.000,W,1,08,0.9,100.0,M,,,,")), nav}));
    // The status comes from the binary message, which counts as valid input even though it holds
    // no solution.
    EXPECT_EQ(rx.status.load(), 1);
    // Had the GGA been decoded, its 100 metres would show here as about 328 feet.
    EXPECT_EQ(rx.elevation, 0.0);
    EXPECT_DOUBLE_EQ(rx.candidateLatitude, 42.5);
    EXPECT_EQ(st.inputLength, 0);
}

TEST_F(Framing, LoneFfDoesNotHideALaterHeader) {
    Use(DeviceRockwell);
    Bytes nav = RockwellMessage(103, std::vector<uint16_t>(58, 0));
    // The header begins FF 81 on the wire, so the decoder sees FF 00 FF FF FF 81. After each FF
    // that does not fit, the search has to go on from the very next byte.
    Feed(Concat({Bytes{0xFF, 0x00, 0xFF, 0xFF}, nav}));
    EXPECT_EQ(rx.status.load(), 1);
    EXPECT_EQ(st.inputLength, 0);
}

TEST_F(Framing, MessageTooLongForTheBufferLosesItsHeader) {
    Use(DeviceRockwell);
    // A header announcing 400 data words can never fit; the message after it is read.
    Bytes huge = RockwellMessage(103, std::vector<uint16_t>(400, 0));
    // The full message would be 10 + 800 + 2 = 812 bytes against a buffer of 512. Cutting it to
    // 520 gives just enough to overflow.
    huge.resize(520);
    Bytes nav = RockwellMessage(103, std::vector<uint16_t>(58, 0));
    Feed(Concat({huge, nav}));
    EXPECT_EQ(rx.status.load(), 1);
}

TEST_F(Framing, MessageSplitAcrossReads) {
    Use(DeviceRockwell);
    Bytes nav = RockwellMessage(103, std::vector<uint16_t>(58, 0));
    // Nine bytes are less than the ten of the header, so even the header is split. The two
    // messages of 128 bytes each take 29 reads, and most reads complete nothing.
    Feed(Concat({nav, nav}), 9);
    EXPECT_EQ(rx.status.load(), 1);
    EXPECT_EQ(st.inputLength, 0);
}

// --- announcement handshakes ---

TEST_F(Framing, AnnounceReplyIsTheQueryOfTheFirstWord) {
    char expected[32];
    unsigned sum = 0;
    std::string body = "IIGPQ," + std::string(kAnnounceLetters1);
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    std::snprintf(expected, sizeof expected, "$%s*%02X\r\n", body.c_str(), sum);
    EXPECT_EQ(AnnounceReply, expected);
    // One $, six characters of address and comma, six letters and five of checksum and line end
    // make 18.
    EXPECT_EQ(AnnounceReply.size(), 18u);
    for (std::string_view w : {AnnounceWord1, AnnounceWord2}) {
        ASSERT_EQ(w.size(), 8u);
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isupper(static_cast<unsigned char>(w[i]))) << w;
        EXPECT_EQ(w.substr(6), "\r\n");
    }
    // One model takes both words and answers each differently, so the letters must tell them
    // apart.
    EXPECT_NE(AnnounceWord1.substr(0, 6), AnnounceWord2.substr(0, 6));
}

TEST_F(Framing, NmeaModelIsInitialisedOnTheFirstRmcAfterItsAnnouncement) {
    Use(DeviceOmbrix, 45.25, 122.75);
    // Seven bytes copy the six digits and the terminating zero.
    std::memcpy(rx.config.timeText, "123000", 7);
    std::memcpy(rx.config.dateText, "040798", 7);
    const std::string rmc = Nmea("GPRMC,120000,A,4515.000,N,12245.000,E,0.0,0.0,040798,,");
    Feed(rmc);
    EXPECT_TRUE(port.Written().empty());  // no announcement yet: nothing to send

    Feed(std::string(AnnounceWord1));
    ASSERT_EQ(port.Writes().size(), 1u);
    EXPECT_EQ(port.Writes()[0], ToBytes(AnnounceReply));
    // The announcement only marks the initialisation as due; the next RMC triggers the sending.
    EXPECT_EQ(rx.initPending.load(), 1);

    port.Clear();
    // Two RMC sentences in one read: the first sends the initialisation and clears initPending, so
    // the second must send nothing.
    Feed(rmc + rmc);
    ASSERT_EQ(port.Writes().size(), 1u);
    // The position is the start position from Use in degrees and minutes: 45.25 becomes 4515.000
    // and 122.75 becomes 12245.000. Time and date are the configured texts.
    EXPECT_EQ(port.Writes()[0], ToBytes(Nmea("PRWIINIT,V,,,4515.000,N,12245.000,E,100.0,0.0,M,0.0,T,123000,040798")));
    EXPECT_EQ(rx.initPending.load(), 0);

    // The second model's word means nothing to the first.
    port.Clear();
    Feed(std::string(AnnounceWord2));
    EXPECT_TRUE(port.Written().empty());
    EXPECT_EQ(rx.initPending.load(), 0);
}

TEST_F(Framing, BinaryModelGetsItsInitialisationAfterTheFifthMessage) {
    Use(DeviceKetavo);
    std::memcpy(rx.config.timeText, "123000", 7);
    std::memcpy(rx.config.dateText, "040798", 7);
    Bytes other = RockwellMessage(1003, {1, 2, 3});
    // The second pass runs on the same receiver, so it also shows that a new announcement starts
    // the count of five again.
    for (int word = 0; word < 2; ++word) {
        port.Clear();
        std::string_view announce = word == 0 ? AnnounceWord1 : AnnounceWord2;
        Feed(std::string(announce));
        ASSERT_EQ(port.Writes().size(), 1u) << word;
        // The first word is answered with the query sentence, the second with its own six letters
        // without CR LF.
        EXPECT_EQ(port.Writes()[0], word == 0 ? ToBytes(AnnounceReply) : ToBytes(announce.substr(0, 6)));
        EXPECT_EQ(rx.initPending.load(), 1);
        for (int i = 1; i <= 4; ++i) {
            Feed(other);
            EXPECT_EQ(port.Writes().size(), 1u) << "message " << i;
        }
        Feed(other);
        ASSERT_EQ(port.Writes().size(), 2u);
        uint8_t expected[kInitMessageLength];
        // Built from the same configuration, so this checks when the message is sent and that it
        // is sent whole, not what its fields mean.
        BuildInitMessage(rx.config, expected);
        EXPECT_EQ(port.Writes()[1], Bytes(expected, expected + kInitMessageLength));
        EXPECT_EQ(rx.initPending.load(), 0);
        // A sixth message sends nothing: the initialisation goes out once per announcement.
        Feed(other);
        EXPECT_EQ(port.Writes().size(), 2u);
    }
}

TEST_F(Framing, AnnouncementFollowedByAMessageInTheSameRead) {
    Use(DeviceKetavo);
    std::vector<uint16_t> words(43, 0);
    words[0] = 0;
    words[9] = 4;
    Feed(Concat({ToBytes(AnnounceWord2), RockwellMessage(1002, words)}));
    EXPECT_EQ(port.Writes().size(), 1u);
    EXPECT_EQ(rx.initPending.load(), 1);
    // The message behind the word in the same read already counts as the first of the five, so the
    // announcement must be handled before it.
    EXPECT_EQ(rx.messagesSinceHandshake, 1);
    EXPECT_EQ(rx.satellitesV, 1);
}

TEST_F(Framing, AnnouncementBehindNoiseIsStillAnswered) {
    Use(DeviceKetavo);
    // The tail of a message the port opened in the middle of, then the two words.
    Bytes tail{0x34, 0x12, 0xFF, 0x00, 0x0D};
    Feed(Concat({tail, ToBytes(AnnounceWord1), ToBytes(AnnounceWord2), RockwellMessage(1003, {1})}));
    ASSERT_EQ(port.Writes().size(), 2u);
    EXPECT_EQ(port.Writes()[0], ToBytes(AnnounceReply));
    EXPECT_EQ(port.Writes()[1], ToBytes(AnnounceWord2.substr(0, 6)));
    // Both words came before the message, so it is the first one counted after the second
    // handshake.
    EXPECT_EQ(rx.messagesSinceHandshake, 1);
    EXPECT_EQ(st.inputLength, 0);
    // A word that is not complete yet waits for its line end.
    port.Clear();
    // Six letters and the CR, with only the LF missing.
    Feed(Concat({tail, ToBytes(AnnounceWord1.substr(0, 7))}));
    EXPECT_TRUE(port.Writes().empty());
    Feed(ToBytes("\n"));
    EXPECT_EQ(port.Writes().size(), 1u);
}

TEST_F(Framing, ValidateFrameAsAFunction) {
    struct Case {
        int device;
        std::string unit;
        bool valid;
    } cases[] = {
        {DeviceOmbrix, std::string(AnnounceWord1), true},
        {DeviceOmbrix, std::string(AnnounceWord2), false},
        {DeviceKetavo, std::string(AnnounceWord2), true},
        {DeviceGarmin30, std::string(AnnounceWord1), false},
        {DeviceGarmin30, Nmea("GPGSA,A,3"), true},
        {DeviceRockwell, Nmea("GPGSA,A,3"), false},
        {DeviceKetavo, Nmea("GPGSA,A,3"), false},
        {DeviceMagellan, "abc\r\n", false},
    };
    // The same unit can be valid for one row and not for another: the first word passes for
    // DeviceOmbrix but not for DeviceGarmin30, and a good sentence fails on the two binary rows.
    for (const Case& c : cases) {
        const uint8_t* unit = reinterpret_cast<const uint8_t*>(c.unit.data());
        EXPECT_EQ(ValidateFrame(*FindDevice(c.device), unit, static_cast<int>(c.unit.size())), c.valid)
            << c.device << " " << c.unit;
    }
}

// The checks the framing does on the way (the checksum of a line taken while
// its end is looked for, units cut where they lie in the buffer) let through
// the units the checks of the rows let through, whatever the lines hold and
// however the reads split them.
TEST_F(Framing, UnitsCheckedOnTheWayAgreeWithTheRowsChecks) {
    struct Seen final : UnitObserver {
        const DeviceInfo* device = nullptr;
        int units = 0, valid = 0;
        void OnUnit(const DecodedUnit& unit) override {
            ++units;
            valid += unit.valid;
            // The check runs inside the callback, while the unit's bytes are still in place, and
            // its answer is compared with the flag the framing set.
            const bool check = ValidateFrame(*device, unit.bytes.data(), static_cast<int>(unit.bytes.size()));
            EXPECT_EQ(unit.valid, check) << std::string(unit.bytes.begin(), unit.bytes.end());
        }
    };
    const char alphabet[] = "GPRMC,12.5AZ09,, ", special[] = "*$\r\n\x10\x03";
    uint32_t state = 2463534242u;
    // A fixed seed repeats the same lines on each run. It must not be zero, because shifts and
    // exclusive ors would then give zero for ever.
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int device : {DeviceGenericNmea, DeviceMultiGnss, DeviceGarmin45}) {
        Seen seen;
        seen.device = FindDevice(device);
        auto receiver = std::make_unique<CGpsReceiver>();
        receiver->linkDevice = device;
        // The decoder state lives through all rounds, so what a damaged line leaves in the buffer
        // runs into the next line.
        auto decoder = std::make_unique<DecoderState>();
        for (int round = 0; round < 3000; ++round) {
            std::string body = "GPRMC,";
            const size_t length = next() % (round % 10 == 0 ? 300 : 60);
            for (size_t i = 0; i < length; ++i) body += alphabet[next() % (sizeof alphabet - 1)];
            // Inserted before Nmea adds the checksum, so the sum is right for a body with a stray
            // star, line end or DLE in it.
            if (next() % 4 == 0) body.insert(next() % body.size(), 1, special[next() % (sizeof special - 1)]);
            std::string line = Nmea(body);
            // Overwritten after the checksum was added, so this can break the sum, the star, the
            // digits or the line end.
            if (next() % 4 == 0) line[next() % line.size()] = special[next() % (sizeof special - 1)];
            for (size_t at = 0; at < line.size();) {
                // Reads of 1 to 40 bytes let the cuts fall anywhere, inside a checksum or between
                // CR and LF included.
                const size_t n = std::min<size_t>(1 + next() % 40, line.size() - at);
                DecodeInput(*receiver, *decoder, reinterpret_cast<const uint8_t*>(line.data() + at),
                            static_cast<int>(n), &seen);
                // No port takes the replies here, so they are dropped after each read instead of
                // piling up.
                decoder->replies.Clear();
                at += n;
            }
        }
        // Agreement would prove little if nearly all units went one way, so more than 300 must be
        // valid and more than 300 refused.
        EXPECT_GT(seen.valid, 300) << device;
        EXPECT_GT(seen.units - seen.valid, 300) << device;
    }
}

}  // namespace
}  // namespace vexa::test
