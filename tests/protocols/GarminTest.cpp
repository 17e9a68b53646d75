// Garmin packets: what the worker sends to open a transfer, and the decoder's
// side of the four exchanges.

#include <climits>
#include <cmath>
#include <cstring>

#include "DecoderFixture.h"
#include "protocols/Garmin.h"

namespace vexa::test {
namespace {

Bytes Ack(uint8_t id) { return Stuffed(GarminPacket(GarminAck, Bytes{id, 0})); }

// Low byte first, the order in which packets carry numbers. Going through unsigned keeps the
// shifts plain for negative values: -0x40000000 becomes 0xC0000000 and is laid out as 00 00 00 C0.
Bytes Le32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return Bytes{static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                 static_cast<uint8_t>(u >> 24)};
}

// The waypoint record as a receiver sends it: identifier, position, the rest blank.
Bytes WaypointData(int32_t lat, int32_t lon) {
    // Six identifier bytes put the latitude at offset 6, the longitude at 10 and the remainder at
    // 14. The tests patch records by these offsets, so the order must hold.
    Bytes d = ToBytes("ABCDEF");
    Bytes a = Le32(lat), b = Le32(lon);
    d.insert(d.end(), a.begin(), a.end());
    d.insert(d.end(), b.begin(), b.end());
    d.resize(kWaypointDataSize, ' ');
    return d;
}

// Whole packets as they stand on the wire: 0x10, id, data length, data, checksum, then 0x10 0x03.
// The checksum brings id, length and data to zero in one byte: 0x06 + 0x02 + 0x1B is 0x23, so 0xDD
// follows. Being literal, these do not depend on the framing helpers.
const Bytes kAckRecords{0x10, 0x06, 0x02, 0x1B, 0x00, 0xDD, 0x10, 0x03};
const Bytes kAckComplete{0x10, 0x06, 0x02, 0x0C, 0x00, 0xEC, 0x10, 0x03};
// The first data byte tells what has ended: 0x07 for the waypoint list, 0x04 for a route, the same
// values the two request packets carry.
const Bytes kWaypointsDone{0x10, 0x0C, 0x02, 0x07, 0x00, 0xEB, 0x10, 0x03};
const Bytes kRouteDone{0x10, 0x0C, 0x02, 0x04, 0x00, 0xEE, 0x10, 0x03};

class Garmin : public DecoderTest {
protected:
    void SetUp() override { Use(DeviceGarmin45); }
    // Rewinds the cursor as well, because the next acknowledgement sends whichever entry the
    // cursor points at.
    void List(std::initializer_list<Waypoint> entries) {
        int n = 0;
        for (const Waypoint& w : entries) rx.waypoints[n++] = w;
        rx.waypointCount = n;
        rx.waypointCursor = 0;
    }
};

// A data byte of 0x10 is doubled on the wire so that it cannot be taken for the start of the end
// mark. Length and checksum count it once: for 16 records the length stays 2, and 0x1B + 0x02 +
// 0x10 is 0x2D, which gives 0xD3.
TEST(GarminPackets, OpeningPackets) {
    struct Case {
        const char* legend;
        int32_t kind, value;
        Bytes bytes;
    } cases[] = {
        {"records 3", PacketRecords, 3, {0x10, 0x1B, 0x02, 0x03, 0x00, 0xE0, 0x10, 0x03}},
        {"records 16, stuffed", PacketRecords, 16, {0x10, 0x1B, 0x02, 0x10, 0x10, 0x00, 0xD3, 0x10, 0x03}},
        {"records 0", PacketRecords, 0, {0x10, 0x1B, 0x02, 0x00, 0x00, 0xE3, 0x10, 0x03}},
        {"records 1024", PacketRecords, 1024, {0x10, 0x1B, 0x02, 0x00, 0x04, 0xDF, 0x10, 0x03}},
        {"request waypoints", PacketRequestWaypoints, 0, {0x10, 0x0A, 0x02, 0x07, 0x00, 0xED, 0x10, 0x03}},
        {"request routes", PacketRequestRoutes, 0, {0x10, 0x0A, 0x02, 0x04, 0x00, 0xF0, 0x10, 0x03}},
    };
    for (const Case& c : cases) {
        uint8_t buffer[64];
        size_t n = BuildGarminPacket(buffer, c.kind, c.value);
        EXPECT_EQ(Bytes(buffer, buffer + n), c.bytes) << c.legend;
    }
    uint8_t buffer[64];
    // A kind outside the known ones builds nothing and returns length 0.
    EXPECT_EQ(BuildGarminPacket(buffer, 4, 0), 0u);
    EXPECT_EQ(BuildGarminPacket(buffer, -1, 0), 0u);
}

TEST(GarminPackets, RouteHeader) {
    // The header's data is 21 bytes: the route number, then a 20 byte comment of 16 characters, a
    // zero and three blanks.
    Bytes data{200};
    for (char c : std::string("   OKO TELBRA RT")) data.push_back(static_cast<uint8_t>(c));
    data.push_back(0);
    data.insert(data.end(), 3, ' ');
    // Only the low byte of the number travels, so 256 + 7 goes out as 7. Route 16 is 0x10 and has
    // to be doubled, and 200 does not fit a signed byte.
    for (int route : {200, 5, 16, 256 + 7}) {
        data[0] = static_cast<uint8_t>(route & 0xFF);
        Bytes expected = Stuffed(GarminPacket(GarminRouteHeader, data));
        uint8_t buffer[64];
        size_t n = BuildGarminPacket(buffer, PacketRouteHeader, route);
        EXPECT_EQ(Bytes(buffer, buffer + n), expected) << route;
    }
}

// One semicircle is 180 / 2^31 degrees. 180 degrees is therefore one more than int32_t can hold
// and wraps to INT32_MIN, the same value as -180, while 360 wraps to 0. Values that are not finite
// give 0 as well. 1e-7 degrees is about 1.19 units and yields 1.
TEST(GarminPackets, Semicircles) {
    struct Case {
        double degrees;
        int32_t semicircles;
    } cases[] = {
        {90.0, 0x40000000},  {-90.0, -0x40000000}, {180.0, INT32_MIN}, {-180.0, INT32_MIN},
        {360.0, 0},          {45.0, 0x20000000},   {1e-7, 1},          {-1e-7, -1},
        {NAN, 0},            {INFINITY, 0},        {1e300, 0},         {0.0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DegreesToSemicircles(c.degrees), c.semicircles) << c.degrees;
    // The wrap is not undone on the way back: a longitude of 180 returns as -180, which is the
    // same meridian.
    EXPECT_DOUBLE_EQ(SemicirclesToDegrees(INT32_MIN), -180.0);
    EXPECT_DOUBLE_EQ(SemicirclesToDegrees(0x40000000), 90.0);
}

TEST_F(Garmin, UploadWaypoints) {
    List({{42.5, -71.5}, {-33.25, 180.0}});
    rx.routeNumber = -1;
    Feed(Ack(GarminRecords));
    ASSERT_EQ(port.Writes().size(), 1u);
    Bytes first = WaypointData(DegreesToSemicircles(42.5), DegreesToSemicircles(-71.5));
    // An entry without a name goes out under its list number, which is its cursor position plus
    // one. The four bytes between position and comment are sent as zeros, not blanks.
    std::memcpy(first.data(), "VK001 ", 6);
    std::fill(first.begin() + 14, first.begin() + 18, 0);
    EXPECT_EQ(port.Writes()[0], Stuffed(GarminPacket(GarminWaypoint, first)));
    // Three bytes of header, 58 of data, then checksum and end mark. A 0x10 among the data or in
    // the checksum would be doubled and make the packet longer.
    EXPECT_EQ(port.Writes()[0].size(), 64u);
    // The cursor moves when an entry is sent, not when it is acknowledged, so the next
    // acknowledgement finds the following entry.
    EXPECT_EQ(rx.waypointCursor.load(), 1);
    EXPECT_EQ(rx.transferComplete.load(), 0);

    Feed(Ack(GarminWaypoint));
    ASSERT_EQ(port.Writes().size(), 2u);
    Bytes second = WaypointData(DegreesToSemicircles(-33.25), INT32_MIN);
    std::memcpy(second.data(), "VK002 ", 6);
    std::fill(second.begin() + 14, second.begin() + 18, 0);
    EXPECT_EQ(port.Writes()[1], Stuffed(GarminPacket(GarminWaypoint, second)));
    const Bytes sent = port.Writes()[1];
    // The longitude starts at 13, after 3 header bytes, 6 of name and 4 of latitude.
    EXPECT_EQ(Bytes(sent.begin() + 13, sent.begin() + 17), (Bytes{0, 0, 0, 0x80}));

    Feed(Ack(GarminWaypoint));
    ASSERT_EQ(port.Writes().size(), 3u);
    // The cursor has reached the count, so this acknowledgement closes the transfer instead of
    // sending another entry.
    EXPECT_EQ(port.Writes()[2], kWaypointsDone);
    EXPECT_EQ(rx.transferComplete.load(), 1);
    // The receiver's answer to the transfer complete packet is ignored.
    Feed(Ack(GarminTransferComplete));
    EXPECT_EQ(port.Writes().size(), 3u);
    EXPECT_EQ(rx.ackPending.load(), 0) << "acknowledgements are not acknowledged";
}

// Cursor and count are both 0, so the first acknowledgement already finds the list exhausted.
TEST_F(Garmin, UploadEmptyListEndsAtOnce) {
    List({});
    rx.routeNumber = -1;
    Feed(Ack(GarminRecords));
    ASSERT_EQ(port.Writes().size(), 1u);
    EXPECT_EQ(port.Writes()[0], kWaypointsDone);
    EXPECT_EQ(rx.transferComplete.load(), 1);
}

TEST_F(Garmin, UploadRoute) {
    List({{1.0, 2.0}});
    rx.routeNumber = 7;
    Feed(Ack(GarminRouteHeader));
    ASSERT_EQ(port.Writes().size(), 1u);
    // Byte 1 is the packet id. A route sends its entries under a different id than the waypoint
    // list and also ends with a different packet.
    EXPECT_EQ(port.Writes()[0][1], GarminRouteWaypoint);
    Feed(Ack(GarminRouteWaypoint));
    ASSERT_EQ(port.Writes().size(), 2u);
    EXPECT_EQ(port.Writes()[1], kRouteDone);
    // An acknowledgement of our own command or transfer-complete packet starts nothing.
    rx.waypointCursor = 0;
    // With the cursor back at 0 there is an entry to send again, so a wrongly started transfer
    // would show up as a write.
    port.Clear();
    Feed(Concat({Ack(GarminCommand), Ack(GarminTransferComplete)}));
    EXPECT_TRUE(port.Writes().empty());
}

TEST_F(Garmin, WaypointNamesPastNineHundredNinetyNine) {
    struct Case {
        int cursor;
        const char* name;
    } cases[] = {{0, "VK001 "}, {98, "VK099 "}, {998, "VK999 "}, {999, "VK1000"}, {1023, "VK1024"}};
    // Only the count is raised; the entries stay unnamed and go by number. The name field has six
    // places: up to 999 the number is padded to three digits and followed by a blank, from 1000 on
    // it fills the field.
    rx.waypointCount = kMaxWaypoints;
    rx.routeNumber = -1;
    for (const Case& c : cases) {
        port.Clear();
        rx.waypointCursor = c.cursor;
        Feed(Ack(GarminWaypoint));  // also when no transfer was opened
        ASSERT_EQ(port.Writes().size(), 1u) << c.cursor;
        const Bytes w = port.Writes()[0];
        EXPECT_EQ(std::string(w.begin() + 3, w.begin() + 9), c.name);
        EXPECT_EQ(rx.waypointCursor.load(), c.cursor + 1);
    }
    port.Clear();
    // The last case left the cursor at 1024, the full list size.
    Feed(Ack(GarminWaypoint));
    ASSERT_EQ(port.Writes().size(), 1u);
    EXPECT_EQ(port.Writes()[0], kWaypointsDone);
}

// A named entry goes by its name and comment; an unnamed one beside it by its
// number, as before.
TEST_F(Garmin, UploadKeepsNamesAndComments) {
    Waypoint home(42.5, -71.5), plain(1.0, 2.0), full(3.0, 4.0);
    CopyWaypointText(home.name, kWaypointNameSize, "HOME");
    CopyWaypointText(home.comment, kWaypointCommentSize, "WHERE I LIVE");
    CopyWaypointText(full.name, kWaypointNameSize, "OFFICE");
    // 43 characters go in, and the 40 that fit the packet's comment field come out.
    CopyWaypointText(full.comment, kWaypointCommentSize, std::string(40, 'C') + "CUT");
    List({home, plain, full});
    rx.routeNumber = -1;
    // Each acknowledgement releases one packet, so three in a single feed send the whole list
    // without yet closing it.
    Feed(Concat({Ack(GarminRecords), Ack(GarminWaypoint), Ack(GarminWaypoint)}));
    ASSERT_EQ(port.Writes().size(), 3u);
    struct Case {
        const char* name;
        std::string comment;
    } cases[] = {{"HOME  ", "WHERE I LIVE" + std::string(28, ' ')}, {"VK002 ", std::string(40, ' ')},
                 {"OFFICE", std::string(40, 'C')}};
    for (size_t i = 0; i < 3; ++i) {
        const Bytes w = port.Writes()[i];
        // The size check guards the offsets below: a doubled 0x10 would shift them and make the
        // packet longer than 64 bytes.
        ASSERT_EQ(w.size(), 64u) << i;
        EXPECT_EQ(std::string(w.begin() + 3, w.begin() + 9), cases[i].name);
        EXPECT_EQ(std::string(w.begin() + 21, w.begin() + 61), cases[i].comment);
    }
}

TEST_F(Garmin, RouteHeaderCarriesTheRouteName) {
    rx.routeNumber = 16;
    uint8_t buffer[64];
    // Without a name, the fixed comment.
    size_t n = BuildRouteHeaderPacket(rx, buffer);
    uint8_t fixed[64];
    EXPECT_EQ(Bytes(buffer, buffer + n), Bytes(fixed, fixed + BuildGarminPacket(fixed, PacketRouteHeader, 16)));
    CopyWaypointText(rx.routeName, kRouteNameSize, "TO WORK");
    n = BuildRouteHeaderPacket(rx, buffer);
    // One number byte, 7 characters and 13 blanks again make 21 bytes. Number 16 means the
    // doubling is covered here too.
    Bytes data{16};
    for (char c : std::string("TO WORK") + std::string(13, ' ')) data.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(Bytes(buffer, buffer + n), Stuffed(GarminPacket(GarminRouteHeader, data)));
}

TEST_F(Garmin, DownloadKeepsNamesCommentsAndTheRouteName) {
    rx.waypointCount = 0;
    rx.routeNumber = 1;
    Bytes home = WaypointData(0x100, 0x200), bare = WaypointData(0x300, 0x400), shortRecord = home;
    std::memcpy(home.data(), "HOME  ", 6);
    std::memcpy(home.data() + 18, "WHERE I LIVE", 12);
    std::memcpy(bare.data(), "A\0BCDE", 6);  // stops at a zero byte
    // Offset 30 lies within the comment, which starts at 18. The blanks around it are trimmed, so
    // any trace of this byte would spoil the empty comment expected below.
    bare[30] = 0x07;                        // no control character gets in
    // 14 bytes end right after the longitude, the least that still gives a position.
    shortRecord.resize(14);                 // a record without a comment
    Bytes header{1};
    for (char c : std::string("TO WORK")) header.push_back(static_cast<uint8_t>(c));
    header.resize(21, ' ');
    Bytes other{2, 'N', 'O'};
    other.resize(21, ' ');
    // The header has to come first, since it decides whether the route waypoints after it are
    // kept.
    Feed(Concat({Stuffed(GarminPacket(GarminRouteHeader, header)), Stuffed(GarminPacket(GarminRouteWaypoint, home)),
                 Stuffed(GarminPacket(GarminRouteWaypoint, bare)),
                 Stuffed(GarminPacket(GarminRouteWaypoint, shortRecord)),
                 Stuffed(GarminPacket(GarminRouteHeader, other))}));
    ASSERT_EQ(rx.waypointCount.load(), 3);
    EXPECT_STREQ(rx.waypoints[0].name, "HOME");
    EXPECT_STREQ(rx.waypoints[0].comment, "WHERE I LIVE");
    EXPECT_STREQ(rx.waypoints[1].name, "A");
    EXPECT_STREQ(rx.waypoints[1].comment, "");
    EXPECT_STREQ(rx.waypoints[2].name, "ABCDEF");
    EXPECT_STREQ(rx.waypoints[2].comment, "");
    EXPECT_EQ(rx.waypoints[2].symbol, -1);
    EXPECT_FALSE(rx.waypoints[2].hasAltitude);
    EXPECT_STREQ(rx.routeName, "TO WORK") << "the asked route's name, not the next route's";
}

// A list that comes short of the count its Records packet announced lost a
// record on the way: the download ends, but not as complete.
TEST_F(Garmin, ADownloadShortOfItsAnnouncedRecordsEndsShort) {
    for (int sent : {1, 2, 3}) {
        SCOPED_TRACE(sent);
        rx.waypointCount = 0;
        rx.transferComplete = 0;
        rx.routeNumber = -1;
        Feed(Stuffed(GarminPacket(GarminRecords, Bytes{2, 0})));
        for (int i = 0; i < sent; ++i) Feed(Stuffed(GarminPacket(GarminWaypoint, WaypointData(0x20000000, i))));
        Feed(Stuffed(GarminPacket(GarminTransferComplete, Bytes{7, 0})));
        // 1 means complete, 2 means ended with a count other than the announced one. Three records
        // for an announced two also give 2.
        EXPECT_EQ(rx.transferComplete.load(), sent == 2 ? 1 : 2);
        EXPECT_EQ(rx.recordsAnnounced.load(), -1) << "the count holds for one transfer";
    }
}

TEST_F(Garmin, DownloadWaypoints) {
    rx.waypointCount = 0;
    rx.routeNumber = -1;
    Feed(Stuffed(GarminPacket(GarminRecords, Bytes{2, 0})));
    // A Records packet is answered at once with a packet of its own and leaves ackPending alone,
    // whereas waypoints only raise the flag.
    ASSERT_EQ(port.Writes().size(), 1u);
    EXPECT_EQ(port.Writes()[0], kAckRecords);
    EXPECT_EQ(rx.ackPending.load(), 0);

    Feed(Stuffed(GarminPacket(GarminWaypoint, WaypointData(0x20000000, -0x40000000))));
    EXPECT_EQ(rx.ackPending.load(), 1);
    // Lowered by hand so that the next check proves the second record raised it again.
    rx.ackPending = 0;
    // Both values test the undoubling: the latitude is four 0x10 bytes, and the longitude is laid
    // out as 10 03 10 03, which looks like two end marks unless the doubled 0x10 is honoured.
    Feed(Stuffed(GarminPacket(GarminWaypoint, WaypointData(0x10101010, 0x03100310))));
    EXPECT_EQ(rx.ackPending.load(), 1);
    ASSERT_EQ(rx.waypointCount.load(), 2);
    EXPECT_DOUBLE_EQ(rx.waypoints[0].latitude, 45.0);
    EXPECT_DOUBLE_EQ(rx.waypoints[0].longitude, -90.0);
    EXPECT_DOUBLE_EQ(rx.waypoints[1].latitude, 0x10101010 * 180.0 / 2147483648.0);
    EXPECT_DOUBLE_EQ(rx.waypoints[1].longitude, 0x03100310 * 180.0 / 2147483648.0);

    rx.ackPending = 0;
    port.Clear();
    Feed(Stuffed(GarminPacket(GarminTransferComplete, Bytes{7, 0})));
    ASSERT_EQ(port.Writes().size(), 1u);
    EXPECT_EQ(port.Writes()[0], kAckComplete);
    EXPECT_EQ(rx.transferComplete.load(), 1);
    // The cursor ends at the number of waypoints received.
    EXPECT_EQ(rx.waypointCursor.load(), 2);
    EXPECT_EQ(rx.ackPending.load(), 1) << "answered twice: its own and the generic acknowledgement";
}

TEST_F(Garmin, DownloadRouteKeepsOnlyTheRequestedRoute) {
    rx.waypointCount = 0;
    rx.routeNumber = 200;
    Bytes header200(21, ' '), header3(21, ' ');
    header200[0] = 200;
    header3[0] = 3;
    Bytes wp = Stuffed(GarminPacket(GarminRouteWaypoint, WaypointData(0x100, 0x200)));
    // Waypoints carry no route number, so the last header decides their fate. Those of route 3 are
    // dropped but still acknowledged.
    Feed(Concat({Stuffed(GarminPacket(GarminRouteHeader, header3)), wp, wp}));
    EXPECT_EQ(rx.receivedRouteNumber.load(), 3);
    EXPECT_EQ(rx.waypointCount.load(), 0);
    EXPECT_EQ(rx.ackPending.load(), 1);
    Feed(Concat({Stuffed(GarminPacket(GarminRouteHeader, header200)), wp, wp}));
    EXPECT_EQ(rx.receivedRouteNumber.load(), 200) << "the route number is an unsigned byte";
    EXPECT_EQ(rx.waypointCount.load(), 2);
}

TEST_F(Garmin, DownloadStopsAtTheListSize) {
    // Leaves room for one more entry. The second waypoint is dropped, yet it is acknowledged like
    // the first.
    rx.waypointCount = kMaxWaypoints - 1;
    Bytes wp = Stuffed(GarminPacket(GarminWaypoint, WaypointData(0x100, 0x200)));
    Feed(Concat({wp, wp}));
    EXPECT_EQ(rx.waypointCount.load(), kMaxWaypoints);
    EXPECT_EQ(rx.ackPending.load(), 1);
}

TEST_F(Garmin, ShortAndUnknownPacketsAreOnlyAcknowledged) {
    rx.waypointCount = 0;
    // A value no packet here carries, so a change would show that the empty header had been read.
    // The short waypoint has 13 bytes, one less than a position needs.
    rx.receivedRouteNumber = 9;
    struct Case {
        const char* legend;
        Bytes packet;
    } cases[] = {
        {"short waypoint", GarminPacket(GarminWaypoint, Bytes(13, 1))},
        {"empty route header", GarminPacket(GarminRouteHeader, {})},
        {"unknown id", GarminPacket(51, Bytes(64, 0))},
    };
    for (const Case& c : cases) {
        rx.ackPending = 0;
        port.Clear();
        Feed(Stuffed(c.packet));
        EXPECT_EQ(rx.ackPending.load(), 1) << c.legend;
        EXPECT_TRUE(port.Writes().empty()) << c.legend;
    }
    EXPECT_EQ(rx.waypointCount.load(), 0);
    EXPECT_EQ(rx.receivedRouteNumber.load(), 9);
    // An empty acknowledgement names no packet and moves nothing.
    List({{1, 1}});
    rx.ackPending = 0;
    Feed(Stuffed(GarminPacket(GarminAck, {})));
    EXPECT_EQ(rx.waypointCursor.load(), 0);
    EXPECT_EQ(rx.ackPending.load(), 0);
}

TEST_F(Garmin, NoPortMeansNoWritesButTheStateMoves) {
    // Cursor and completion advance whether or not anything could be written.
    rx.portHandle = nullptr;
    List({{1, 1}});
    rx.routeNumber = -1;
    Feed(Ack(GarminRecords));
    EXPECT_EQ(rx.waypointCursor.load(), 1);
    Feed(Ack(GarminWaypoint));
    EXPECT_EQ(rx.transferComplete.load(), 1);
}

}  // namespace
}  // namespace vexa::test
