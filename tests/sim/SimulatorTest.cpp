// The simulator seen from the host's end of a real pseudo-terminal: what each
// receiver type sends, what it hears, its pacing, line settings and faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/sim/Simulator.h"
#include "apps/sim/Wire.h"
#include "platform/SerialPort.h"
#include "protocols/Announcement.h"
#include "protocols/Codec.h"
#include "protocols/DeviceTable.h"
#include "tests/sim/Process.h"
#include "tests/sim/PtyClient.h"

namespace vexa::sim {
namespace {

using test::kPatience;
using test::PtyClient;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Complete CR LF lines of a text, in order.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find("\r\n", start);
        // A tail without its CR LF is dropped, so callers never judge a sentence that is still
        // arriving.
        if (end == std::string::npos) return out;
        out.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
}

std::function<bool(const Bytes&)> HasText(const std::string& needle, size_t times = 1) {
    // The needle and count are captured by value because the returned function outlives the
    // arguments. Each call counts again from the start, as ReadUntil passes in everything read so
    // far.
    return [needle, times](const Bytes& b) {
        std::string s(b.begin(), b.end());
        size_t n = 0;
        for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
        return n >= times;
    };
}

Options Opts(int device) {
    Options o;
    o.device = device;
    o.startUtc = 1700000000;  // 2023-11-14 22:13:20 UTC
    // Two reports a second keep the tests short, and with the fixed start time the time fields can
    // be known in advance.
    o.periodSeconds = 0.5;
    return o;
}

struct Started {
    // ASSERT macros cannot be used in a constructor because they return from the function. A
    // failed start is noted with EXPECT and kept in ok, so that a test can stop on it.
    explicit Started(Options o) : sim(std::move(o)) {
        std::string error;
        ok = sim.Start(&error);
        EXPECT_TRUE(ok) << error;
    }
    Simulator sim;
    bool ok = false;
};

// --- NMEA receivers ---------------------------------------------------------

struct NmeaCase {
    int device;
    std::vector<std::string> sentences;  // what one report holds, in order
};

// Each parameter gives one receiver type and the sentences that its report must hold, and the test
// compares the order over all whole reports seen.
class NmeaReceivers : public ::testing::TestWithParam<NmeaCase> {};

TEST_P(NmeaReceivers, SendValidReportsAlongTheTrack) {
    const NmeaCase& c = GetParam();
    Started s(Opts(c.device));
    ASSERT_TRUE(s.ok);
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
    // Three whole reports: the fourth has begun.
    size_t reports = c.sentences.size() == 1 ? 6 : 3;
    // The start of one more $GPRMC proves that the reports before it are complete. A receiver with
    // one sentence per report needs six of them to give enough lines for the check below.
    ASSERT_TRUE(host.ReadUntil(HasText("$GPRMC", reports + 1)));
    std::vector<std::string> lines = Lines(host.Text());
    // The first line may be cut by the moment we opened; the rest must be whole.
    size_t first = c.device == DeviceOmbrix ? 1 : 0;  // after the announcement word
    ASSERT_GT(lines.size(), first + 4);
    if (c.device == DeviceOmbrix) {
        EXPECT_EQ(lines[0], std::string(AnnounceWord1));
    }
    std::vector<std::string> seen;
    for (size_t i = first; i < lines.size(); ++i) {
        std::optional<std::string_view> body = wire::SentenceBody(lines[i]);
        ASSERT_TRUE(body) << "bad sentence: " << lines[i];
        // The name is cut at the first comma and gets its dollar sign back, so it compares with
        // the list in the parameter.
        seen.push_back("$" + std::string(body->substr(0, body->find(','))));
    }
    // Whole reports, in the receiver's order.
    for (size_t i = 0; i + c.sentences.size() <= seen.size(); i += c.sentences.size())
        for (size_t k = 0; k < c.sentences.size(); ++k) EXPECT_EQ(seen[i + k], c.sentences[k]) << i + k;

    // The reports are the fixes the simulator says it sent.
    ASSERT_TRUE(s.sim.WaitForFixes(reports, kPatience));
    std::vector<Fix> fixes = s.sim.SentFixes();
    // This counts $GPRMC lines, so that the first one is held against the first fix, the second
    // against the second, and so on.
    size_t rmc = 0;
    for (const std::string& line : lines) {
        if (line.rfind("$GPRMC", 0) != 0) continue;
        std::vector<std::string_view> f = wire::Fields(*wire::SentenceBody(line));
        ASSERT_EQ(f.size(), 12u) << line;
        // This keeps the index below within the list if more sentences were read than fixes were
        // recorded.
        ASSERT_LT(rmc, fixes.size());
        const Fix& fix = fixes[rmc++];
        EXPECT_EQ(f[1], std::string_view(fix.time, 6));
        EXPECT_EQ(f[9], std::string_view(fix.date, 6));
        EXPECT_EQ(f[2], "A");
        // Exact equality works because a fix holds the position as printed, after rounding to the
        // digits in the sentence, and not the finer one it was computed from.
        EXPECT_DOUBLE_EQ(*wire::ParseNmeaCoordinate(f[3], f[4], 2), fix.latitude);
        EXPECT_DOUBLE_EQ(*wire::ParseNmeaCoordinate(f[5], f[6], 3), fix.longitude);
    }
    EXPECT_EQ(std::string_view(fixes[0].time, 6), "221320");
    EXPECT_EQ(std::string_view(fixes[0].date, 6), "141123");
    EXPECT_DOUBLE_EQ(fixes[0].speedKnots, 12.0);
    EXPECT_DOUBLE_EQ(fixes[0].courseDegrees, 45.0);
    EXPECT_EQ(std::string_view(fixes[1].time, 6), "221320");  // half a second on
    EXPECT_EQ(std::string_view(fixes[2].time, 6), "221321");
    // Course 45: north-east, away from the start at 42.5 N 71.5 W.
    EXPECT_DOUBLE_EQ(fixes[0].latitude, 42.5);
    EXPECT_DOUBLE_EQ(fixes[0].longitude, -71.5);
    // At 12 knots half a second covers about 3.1 metres, or 2.2 metres to the north. That is about
    // 0.0012 minutes, which still shows in the four printed decimals.
    EXPECT_GT(fixes[2].latitude, fixes[1].latitude);
    EXPECT_GT(fixes[2].longitude, fixes[1].longitude);
}

INSTANTIATE_TEST_SUITE_P(
    Types, NmeaReceivers,
    ::testing::Values(NmeaCase{DeviceOmbrix, {"$GPRMC", "$GPGGA", "$GPGSA", "$PRWIZCH"}},
                      NmeaCase{DeviceGarmin30, {"$GPRMC", "$GPGGA", "$GPGSA", "$PGRMZ"}},
                      NmeaCase{DeviceGarmin45, {"$GPRMC", "$GPGGA", "$GPGSA", "$PGRMZ"}},
                      NmeaCase{DeviceTrimble, {"$GPRMC", "$GPGGA", "$GPGSA"}},
                      NmeaCase{DeviceMagellan, {"$GPRMC"}},
                      NmeaCase{DeviceGenericNmea, {"$GPRMC", "$GPGGA", "$GPGSA"}}),
    [](const auto& info) { return "Device" + std::to_string(info.param.device); });

// The test's end of the line is its own: a worker looking for a receiver at
// the same terminal (one of another run, given this number after its own
// terminal went) cannot open it and take sentences from under the test.
TEST(SimReceiver, TheHostsLineCannotBeOpenedByAWorkerBeside) {
    Started s(Opts(DeviceGenericNmea));
    ASSERT_TRUE(s.ok);
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
    PortError error = PortError::None;
    // PtyClient::Open has taken a lock and exclusive use of the terminal. The port must report
    // Busy, so that the caller can tell this from a missing device.
    EXPECT_EQ(SerialPort::Open(s.sim.SlavePath().c_str(), &error), nullptr);
    EXPECT_EQ(error, PortError::Busy);
    host.Close();
    // Close gives up exclusive use and the lock together with the descriptor, so the same call now
    // succeeds.
    EXPECT_NE(SerialPort::Open(s.sim.SlavePath().c_str(), &error), nullptr) << "once the host has let go";
}

TEST(SimReceiver, GarminAltitudeIsInFeet) {
    Options o = Opts(DeviceGarmin30);
    // 38.4 / 0.3048 is 125.98, which rounds to the 126 looked for below.
    o.altitudeMetres = 38.4;  // 125.98 ft
    Started s(o);
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
    ASSERT_TRUE(host.ReadUntil(HasText("$PGRMZ,126,f,3*")));
}

// --- pacing -----------------------------------------------------------------

// Bytes seen by the host against the time since the first: a line at `baud`
// with 10 bits a character can never have delivered more than this allows.
// Load only delays our reads, so the bound cannot fail for a paced sender.
size_t MostBytesAheadOfTheLine(Simulator& sim, size_t total) {
    PtyClient host;
    EXPECT_TRUE(host.Open(sim.SlavePath(), B4800));
    // A start bit, eight data bits and a stop bit make ten bits a character, so 4800 baud allows
    // 480 bytes a second.
    double rate = sim.OwnLine().baud / 10.0;
    Clock::time_point t0{};
    size_t first = 0, worst = 0;
    // The predicate is used as a probe: ReadUntil calls it after each read, and it compares the
    // bytes so far with the time passed.
    host.ReadUntil([&](const Bytes& b) {
        if (b.empty()) return false;
        Clock::time_point now = Clock::now();
        // The first bytes only set the starting point. They may have waited in the terminal for
        // any length of time, so they are left out of the count.
        if (first == 0) {
            first = b.size();
            t0 = now;
        }
        double allowed = std::chrono::duration<double>(now - t0).count() * rate;
        double ahead = static_cast<double>(b.size() - first) - allowed;
        // The sign is tested before the cast, since a negative lead cannot be held in a size_t.
        // With 300 new bytes after half a second, 240 are allowed and the lead is 60.
        if (ahead > 0) worst = std::max(worst, static_cast<size_t>(ahead));
        return b.size() >= total;
    });
    return worst;
}

TEST(SimReceiver, PacesOutputAtTheLineRate) {
    Options o = Opts(DeviceGarmin45);
    o.periodSeconds = 0.2;  // more than the line carries: it runs flat out
    Started s(o);
    // The margin of 16 bytes leaves room for output written in small pieces. At 480 bytes a
    // second, 900 bytes take close to two seconds.
    EXPECT_LE(MostBytesAheadOfTheLine(s.sim, 900), 16u);
}

TEST(SimReceiver, UnpacedOutputComesInBursts) {
    Options o = Opts(DeviceGarmin45);
    o.periodSeconds = 0.2;
    o.pace = false;
    Started s(o);
    // Without pacing whole sentences arrive at once, far ahead of the line rate. This also shows
    // that the measurement used in the test above can tell the two apart.
    EXPECT_GT(MostBytesAheadOfTheLine(s.sim, 900), 100u);
}

// --- line settings ----------------------------------------------------------

TEST(SimReceiver, OtherLineSettingsGarbleBothDirections) {
    Started s(Opts(DeviceGarmin30));  // 4800,8,N,1
    PtyClient host;
    // The host opens at twice the receiver's rate, and the simulator must notice this from the
    // terminal's settings.
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B9600));
    ASSERT_TRUE(s.sim.WaitFor(Event::LineMismatch, 1, kPatience));
    std::optional<Line> peer = s.sim.PeerLine();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->baud, 9600u);
    const std::string init = wire::Sentence("PGRMI,4230.500,N,07130.000,W,040798,123000");
    ASSERT_TRUE(host.Write(init));
    // Let the simulator both hear the sentence and send a few hundred bytes.
    ASSERT_TRUE(host.ReadUntil([](const Bytes& b) { return b.size() >= 300; }));
    // The predicate ignores the bytes and asks the simulator instead. Waiting inside ReadUntil
    // keeps emptying the line, so the simulator's output does not back up meanwhile.
    ASSERT_TRUE(host.ReadUntil([&](const Bytes&) { return s.sim.ReceivedBytes().size() >= init.size(); }));
    EXPECT_EQ(host.Text().find("$GP"), std::string::npos) << "readable text on a mismatched line";
    Bytes heard = s.sim.ReceivedBytes();
    // The bytes did arrive, as their number showed, but the sentence must not be found among them.
    EXPECT_EQ(std::search(heard.begin(), heard.end(), init.begin(), init.end()), heard.end());
    EXPECT_EQ(s.sim.Count(Event::StartupPgrmi), 0);
    EXPECT_TRUE(s.sim.SentFixes().empty()) << "garbled reports are no fixes";

    // The host applies the right settings: the line clears.
    ASSERT_TRUE(host.Configure(B4800));
    ASSERT_TRUE(s.sim.WaitFor(Event::LineMatch, 1, kPatience));
    // The sentence is sent again because the first copy was garbled and does not count.
    ASSERT_TRUE(host.Write(init));
    ASSERT_TRUE(s.sim.WaitFor(Event::StartupPgrmi, 1, kPatience));
    // Garbled text from before is thrown away, so the reports counted next were all read after the
    // change.
    host.Data().clear();
    ASSERT_TRUE(host.ReadUntil(HasText("$GPRMC", 2)));
}

TEST(SimReceiver, ParityAndStopBitsAreCompared) {
    struct Case {
        bool odd, twoStop, matches;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    // Rate and data bits agree in each case, so only the parity or the stop bits can cause a
    // mismatch.
    for (const Case& c : cases) {
        Started s(Opts(DeviceRockwell));  // 9600,8,O,1
        PtyClient host;
        ASSERT_TRUE(host.Open(s.sim.SlavePath(), B9600, c.odd, c.twoStop));
        // Two messages 103 arrive intact only on a matching line.
        bool intact = host.ReadUntil([](const Bytes& b) {
            int n = 0;
            for (size_t i = 0; i + 1 < b.size(); ++i)
                if (b[i] == 0xFF && b[i + 1] == 0x81) {
                    // A message that is cut off at the end of the buffer scans as NeedMore and is
                    // not counted until the rest has come.
                    wire::RockwellScan m = wire::ScanRockwell(&b[i], b.size() - i);
                    n += m.kind == wire::RockwellScan::Valid && m.id == 103;
                }
            return n >= 2;
        }, c.matches ? kPatience : milliseconds(2500));
        // For a mismatch the wait can only run out, so it is limited to 2.5 seconds, which covers
        // five report periods.
        EXPECT_EQ(intact, c.matches) << c.odd << c.twoStop;
        // One wrong setting is one event, however many messages go out while it lasts.
        EXPECT_EQ(s.sim.Count(Event::LineMismatch), c.matches ? 0 : 1) << c.odd << c.twoStop;
    }
}

// --- the maker's receivers and the Rockwell ---------------------------------

TEST(SimReceiver, FirstModelAnnouncesAndTakesItsInitialisation) {
    Started s(Opts(DeviceOmbrix));
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
    ASSERT_TRUE(host.ReadUntil(HasText("$GPGGA", 1)));  // a whole "$GPRMC" went out
    EXPECT_EQ(host.Text().rfind(std::string(AnnounceWord1), 0), 0u);
    ASSERT_TRUE(host.Write(std::string(AnnounceReply)));
    ASSERT_TRUE(s.sim.WaitFor(Event::AnnounceReply, 1, kPatience));
    std::string init = wire::Sentence("PRWIINIT,V,,,4230.000,N,07130.000,W,100.0,0.0,M,0.0,T,123000,040798");
    ASSERT_TRUE(host.Write(init));
    ASSERT_TRUE(s.sim.WaitFor(Event::InitSentence, 1, kPatience));
    // The last four characters are the two checksum digits and CR LF, so everything else in the
    // sentence stays as it was.
    ASSERT_TRUE(host.Write(init.substr(0, init.size() - 4) + "00\r\n"));  // bad checksum
    ASSERT_TRUE(s.sim.WaitFor(Event::BadUnit, 1, kPatience));
    // The spoiled copy was reported as a bad unit and must not count as a second initialisation.
    EXPECT_EQ(s.sim.Count(Event::InitSentence), 1);
    EXPECT_EQ(s.sim.Count(Event::AnnounceSent), 1);
    std::vector<EventRecord> events = s.sim.Events();
    auto init_ = std::find_if(events.begin(), events.end(),
                              [](const EventRecord& e) { return e.event == Event::InitSentence; });
    ASSERT_NE(init_, events.end());
    // When it arrived, the announcement and at least the "$GPRMC" had gone out.
    EXPECT_GE(init_->unitsSinceAnnounce, 1u);
    // These counts were taken when the event was recorded: the announcement is one unit and the
    // first sentence another.
    EXPECT_GE(init_->unitsSent, 2u);
    EXPECT_FALSE(init_->lastUnitSent.empty());
}

TEST(SimReceiver, SecondModelSendsWordsThenMessagesAndHearsItsReplies) {
    Options o = Opts(DeviceKetavo);
    o.latitude = -33.25;
    o.longitude = 151.5;
    Started s(o);
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B9600));
    // Collects the valid messages in a buffer that may also hold text. The caller may pass no list
    // when only the scan matters.
    auto messages = [](const Bytes& b, std::vector<wire::RockwellScan>* out) {
        for (size_t i = 0; i + 1 < b.size(); ++i) {
            if (b[i] != 0xFF || b[i + 1] != 0x81) continue;
            wire::RockwellScan m = wire::ScanRockwell(&b[i], b.size() - i);
            if (m.kind == wire::RockwellScan::Valid) {
                if (out) out->push_back(m);
                // Together with the loop's own step this lands on the first byte after the
                // message, so a sync pattern inside its data is not taken for a new start.
                i += m.consumed - 1;
            }
        }
    };
    ASSERT_TRUE(host.ReadUntil([&](const Bytes& b) {
        // A fresh list is needed for each call, because the whole buffer is scanned again every
        // time.
        std::vector<wire::RockwellScan> m;
        messages(b, &m);
        return m.size() >= 3;
    }));
    std::string words = std::string(AnnounceWord1) + std::string(AnnounceWord2);
    // The two words must be the very first output, one straight after the other.
    EXPECT_EQ(host.Text().rfind(words, 0), 0u);
    std::vector<wire::RockwellScan> m;
    // The scan starts behind the words, and the messages must then alternate between 1000 and
    // 1002.
    messages(Bytes(host.Data().begin() + static_cast<long>(words.size()), host.Data().end()), &m);
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0].id, 1000);
    EXPECT_EQ(m[1].id, 1002);
    EXPECT_EQ(m[2].id, 1000);
    // Words 27-28: latitude in radians times 1e8, signed; the fix says the same.
    const Bytes& pvt = m[0].message;
    // Word n starts at byte 2 * (n - 1), so word 27 is at 52 and word 29 at 56. The cast to a
    // signed type brings back southern and western values.
    auto lat = static_cast<int32_t>(wire::GetLe32(&pvt[52]));
    auto lon = static_cast<int32_t>(wire::GetLe32(&pvt[56]));
    std::vector<Fix> fixes = s.sim.SentFixes();
    ASSERT_FALSE(fixes.empty());
    // One unit is 1e-8 radians or about 5.7e-7 degrees, so rounding to the nearest unit stays
    // below the tolerance.
    EXPECT_NEAR(lat / 1e8 * 180 / 3.141592653589793, -33.25, 1e-6);
    EXPECT_NEAR(lon / 1e8 * 180 / 3.141592653589793, 151.5, 1e-6);
    // The fix must equal the value that was sent, after rounding, so it is computed here from the
    // message and compared as closely as doubles allow.
    EXPECT_DOUBLE_EQ(fixes[0].latitude, lat / 1e8 * 180 / 3.141592653589793);
    EXPECT_EQ(ReadWord(&pvt[36]), 14);    // day
    EXPECT_EQ(ReadWord(&pvt[40]), 2023);  // year
    EXPECT_EQ(ReadWord(&pvt[42]), 22);    // hours

    ASSERT_TRUE(host.Write(std::string(AnnounceReply)));
    ASSERT_TRUE(host.Write(std::string(kAnnounceLetters2)));
    ASSERT_TRUE(host.Write(wire::RockwellMessage(1200, std::vector<uint16_t>(21, 0))));
    // The replies were written in order, so once the last one has been heard the two before it can
    // be counted without waiting.
    ASSERT_TRUE(s.sim.WaitFor(Event::InitMessage1200, 1, kPatience));
    EXPECT_EQ(s.sim.Count(Event::AnnounceReply), 1);
    EXPECT_EQ(s.sim.Count(Event::AnnounceEcho), 1);
}

TEST(SimReceiver, RockwellSendsMessage103AndHearsMessage201) {
    Started s(Opts(DeviceRockwell));
    PtyClient host;
    // This receiver runs at 9600,8,O,1, hence the odd parity.
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B9600, true));
    // The message is declared outside the predicate, which leaves the first valid one in it for
    // the checks that follow.
    wire::RockwellScan nav;
    ASSERT_TRUE(host.ReadUntil([&](const Bytes& b) {
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0x81) {
                nav = wire::ScanRockwell(&b[i], b.size() - i);
                if (nav.kind == wire::RockwellScan::Valid) return true;
            }
        return false;
    }));
    ASSERT_EQ(nav.id, 103);
    const Bytes& m = nav.message;
    // A unit counts as sent once written, a moment after the host could read it.
    ASSERT_TRUE(s.sim.WaitForFixes(1, kPatience));
    std::vector<Fix> fixes = s.sim.SentFixes();
    ASSERT_FALSE(fixes.empty());
    // The position is stored in radians as six-byte reals, which are fine enough for a tolerance
    // of 1e-9 degrees.
    EXPECT_NEAR(ReadReal6(&m[66]) * 180 / 3.141592653589793, 42.5, 1e-9);
    EXPECT_NEAR(ReadReal6(&m[72]) * 180 / 3.141592653589793, -71.5, 1e-9);
    EXPECT_DOUBLE_EQ(fixes[0].latitude, ReadReal6(&m[66]) * 180 / 3.141592653589793);
    EXPECT_EQ(ReadWord(&m[124]) & 0x08, 0x08);        // solution valid
    EXPECT_EQ((ReadWord(&m[124]) >> 4) & 7, 4);       // three-dimensional
    // The time of day is counted in seconds: 22:13:20 is 79200 + 780 + 20 = 80000.
    EXPECT_DOUBLE_EQ(ReadReal6(&m[20]), 22 * 3600 + 13 * 60 + 20.0);
    EXPECT_NEAR(ReadReal4(&m[78]), 120.0, 1e-4);
    ASSERT_TRUE(host.Write(wire::RockwellMessage(201, std::vector<uint16_t>(30, 0))));
    ASSERT_TRUE(s.sim.WaitFor(Event::StartupMessage201, 1, kPatience));
}

// --- waypoint exchanges -------------------------------------------------------

// Reads Garmin packets from what the host has heard so far, from `from` on.
std::vector<wire::GarminScan> Packets(const Bytes& b) {
    // The buffer is scanned from its start on every call, so the result is the full list of
    // packets so far and an index into it stays good as more arrive.
    std::vector<wire::GarminScan> out;
    size_t i = 0;
    while (i < b.size()) {
        // Text and noise between packets are passed over byte by byte until a DLE turns up.
        if (b[i] != 0x10) {
            ++i;
            continue;
        }
        wire::GarminScan s = wire::ScanGarmin(&b[i], b.size() - i);
        // The rest of this packet has not arrived, so nothing after it can be read yet.
        if (s.kind == wire::GarminScan::NeedMore) break;
        if (s.kind == wire::GarminScan::Valid) out.push_back(s);
        // Valid and invalid packets both advance by what the scan used up. The loop depends on
        // this being more than zero.
        i += s.consumed;
    }
    return out;
}

Bytes Packet(uint8_t id, Bytes data) { return wire::GarminPacket(id, data.data(), data.size()); }

TEST(SimReceiver, Gps45ServesADownloadAcknowledgedTheHostsWay) {
    Started s(Opts(DeviceGarmin45));
    s.sim.SetWaypoints({{"ALPHA", 42.25, -71.125}, {"BRAVO", -12.5, 130.75}});
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B9600));
    ASSERT_TRUE(host.Write(Packet(10, {7, 0})));
    // Our host answers the records packet with its own acknowledgement and
    // every later packet with one naming id 0x22, as the link worker does.
    size_t answered = 0;
    std::vector<wire::GarminScan> got;
    ASSERT_TRUE(host.ReadUntil([&](const Bytes& b) {
        // The predicate also plays the host. The list is built anew on each call, while answered
        // lives outside it, so that each packet is acknowledged once.
        got = Packets(b);
        for (; answered < got.size(); ++answered) {
            uint8_t id = got[answered].id;
            // Acknowledgements are not themselves acknowledged, or the two sides would answer each
            // other without end.
            if (id == 6) continue;
            host.Write(id == 27 ? Packet(6, {0x1B, 0}) : Packet(6, {0x22, 0}));
        }
        return !got.empty() && got.back().id == 12;
    }));
    std::vector<uint8_t> ids;
    for (const auto& p : got) ids.push_back(p.id);
    // The order is the acknowledgement of the request, the number of records, one packet per
    // waypoint and the closing packet.
    EXPECT_EQ(ids, (std::vector<uint8_t>{6, 27, 35, 35, 12}));
    EXPECT_EQ(got[0].data, (Bytes{10, 0}));
    // The count is a 16-bit number with the low byte first: two waypoints give 2, 0.
    EXPECT_EQ(got[1].data, (Bytes{2, 0}));
    ASSERT_EQ(got[2].data.size(), 58u);
    // Names fill six characters and are padded with blanks. Latitude follows at byte 6 and
    // longitude at byte 10, both in semicircles.
    EXPECT_EQ(std::string(got[2].data.begin(), got[2].data.begin() + 6), "ALPHA ");
    EXPECT_NEAR(wire::SemicirclesToDegrees(static_cast<int32_t>(wire::GetLe32(&got[3].data[6]))), -12.5, 1e-7);
    EXPECT_NEAR(wire::SemicirclesToDegrees(static_cast<int32_t>(wire::GetLe32(&got[3].data[10]))), 130.75, 1e-7);
    EXPECT_EQ(got[4].data, (Bytes{7, 0}));
    // The transfer is complete only when the host's last acknowledgement has been heard, which can
    // be a little after the closing packet was read here.
    EXPECT_TRUE(s.sim.WaitFor(Event::DownloadComplete, 1, kPatience));
    EXPECT_EQ(s.sim.Count(Event::DownloadComplete), 1);
    // No NMEA in the middle of the transfer.
    EXPECT_EQ(host.Text().find("$GP"), std::string::npos);
}

TEST(SimReceiver, Gps45StoresAnUploadAndAcknowledgesEachPacket) {
    Started s(Opts(DeviceGarmin45));
    // One stored name comes again in the upload and one does not, which shows that uploading
    // replaces by name and keeps the rest.
    s.sim.SetWaypoints({{"ALPHA", 1, 1}, {"KEEP", 2, 2}});
    s.sim.SetRoutes({});
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B9600));
    auto record = [](const char* name, double lat, double lon) {
        // The record starts as blanks, so a short name is already padded. A longer one is cut at
        // six characters by the loop.
        Bytes d(58, ' ');
        for (size_t i = 0; name[i] && i < 6; ++i) d[i] = static_cast<uint8_t>(name[i]);
        wire::PutLe32(&d[6], static_cast<uint32_t>(wire::DegreesToSemicircles(lat)));
        wire::PutLe32(&d[10], static_cast<uint32_t>(wire::DegreesToSemicircles(lon)));
        wire::PutLe32(&d[14], 0);
        return d;
    };
    Bytes header(21, ' ');
    // The first byte of the route header is the route's number, and 200 shows that it is read as
    // unsigned.
    header[0] = 200;
    // Two transfers follow each other, each closed by a packet 12 whose data tells waypoints (7)
    // from a route (4).
    std::vector<Bytes> sends = {Packet(27, {2, 0}), Packet(35, record("ALPHA", 10.5, -20.25)),
                                Packet(35, record("NEW", -45, 179.5)), Packet(12, {7, 0}),
                                Packet(29, header), Packet(30, record("A", 1.5, 2.5)),
                                Packet(30, record("B", 3.5, 4.5)), Packet(12, {4, 0})};
    for (size_t i = 0; i < sends.size(); ++i) {
        ASSERT_TRUE(host.Write(sends[i]));
        // The next packet goes out only after this one has been answered, so the answer at index i
        // belongs to packet i.
        ASSERT_TRUE(host.ReadUntil([&](const Bytes& b) { return Packets(b).size() >= i + 1; })) << i;
        wire::GarminScan ack = Packets(host.Data())[i];
        EXPECT_EQ(ack.id, 6);
        // An acknowledgement names the id of the packet it answers in its first byte. The expected
        // id is scanned from the bytes that were sent.
        EXPECT_EQ(ack.data[0], wire::ScanGarmin(sends[i].data(), sends[i].size()).id);
    }
    std::vector<Waypoint> w = s.sim.Waypoints();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].name, "ALPHA");  // replaced in place
    EXPECT_NEAR(w[0].latitude, 10.5, 1e-7);
    EXPECT_NEAR(w[0].longitude, -20.25, 1e-7);
    EXPECT_EQ(w[1].name, "KEEP");
    EXPECT_EQ(w[2].name, "NEW");
    EXPECT_NEAR(w[2].longitude, 179.5, 1e-7);
    std::vector<Route> r = s.sim.Routes();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].number, 200);
    ASSERT_EQ(r[0].points.size(), 2u);
    EXPECT_EQ(r[0].points[1].name, "B");
    EXPECT_NEAR(r[0].points[1].longitude, 4.5, 1e-7);
    // One for the waypoints and one for the route.
    EXPECT_EQ(s.sim.Count(Event::UploadComplete), 2);
}

TEST(SimReceiver, Gps45AnswersAProductRequest) {
    Started s(Opts(DeviceGarmin45));
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B9600));
    ASSERT_TRUE(host.Write(Packet(254, {})));
    ASSERT_TRUE(host.ReadUntil([](const Bytes& b) { return Packets(b).size() >= 2; }));
    std::vector<wire::GarminScan> p = Packets(host.Data());
    EXPECT_EQ(p[0].id, 6);
    EXPECT_EQ(p[0].data[0], 254);
    ASSERT_EQ(p[1].id, 255);
    ASSERT_GT(p[1].data.size(), 5u);
    // The first two bytes are the product number. The text starts at byte 4, after a second 16-bit
    // word.
    EXPECT_EQ(ReadWord(&p[1].data[0]), 41);
    EXPECT_EQ(p[1].data.back(), 0);  // the description is terminated
    EXPECT_NE(std::string(p[1].data.begin() + 4, p[1].data.end()).find("GPS 45"), std::string::npos);
}

TEST(SimReceiver, TrimbleAsksForWaypointsOneAtATime) {
    Started s(Opts(DeviceTrimble));
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
    ASSERT_TRUE(host.ReadUntil(HasText("$GPRMC")));
    // The host switches to the transfer settings and opens the upload.
    ASSERT_TRUE(host.Configure(B9600));
    // The simulator finds out about new settings on its own schedule. Writing before it has seen
    // 9600 would get the packet garbled.
    ASSERT_TRUE(host.ReadUntil([&](const Bytes&) { return s.sim.PeerLine() && s.sim.PeerLine()->baud == 9600; }));
    // Output from before the switch is dropped, so each $PTNLA counted below answers the upload.
    host.Data().clear();
    ASSERT_TRUE(host.Write(Packet(27, {2, 0})));
    ASSERT_TRUE(host.ReadUntil(HasText("$PTNLA")));
    ASSERT_TRUE(host.Write(wire::Sentence("PTNLC,WPI,001,VK1     ,4230.000,N,07130.000,W,1")));
    // A second request shows that the first waypoint was taken in. The next sentence is sent only
    // then.
    ASSERT_TRUE(host.ReadUntil(HasText("$PTNLA", 2)));
    ASSERT_TRUE(host.Write(wire::Sentence("PTNLC,WPI,002,VK2     ,3315.500,S,15130.250,E,1")));
    ASSERT_TRUE(host.ReadUntil(HasText("$PTNLA", 3)));
    for (const std::string& line : Lines(host.Text()))
        if (line.rfind("$PTNLA", 0) == 0) {
            EXPECT_TRUE(wire::SentenceBody(line)) << line;
        }
    std::vector<Waypoint> w = s.sim.TrimbleWaypoints();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].name, "VK1");
    EXPECT_DOUBLE_EQ(w[0].latitude, 42.5 + 0.5 / 60 - 0.5 / 60);
    EXPECT_DOUBLE_EQ(w[0].longitude, -71.5);
    // 3315.500 with S is 33 degrees and 15.5 minutes south, so the value must be negative.
    EXPECT_NEAR(w[1].latitude, -(33 + 15.5 / 60), 1e-12);
    EXPECT_NEAR(w[1].longitude, 151 + 30.25 / 60, 1e-12);
    EXPECT_EQ(s.sim.Count(Event::WaypointSentence), 2);
    // Two waypoints lead to three requests: one when the upload opens and one after each waypoint,
    // the last of which stays unanswered.
    EXPECT_TRUE(s.sim.WaitFor(Event::WaypointRequestSent, 3, kPatience));
}

// --- faults -----------------------------------------------------------------

TEST(SimReceiver, BadChecksumsGoOnExactlyTheUnitsAskedFor) {
    Started s(Opts(DeviceGenericNmea));
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
    ASSERT_TRUE(host.ReadUntil(HasText("$GPRMC", 1)));
    s.sim.InjectFault(Fault::BadChecksum, 4);
    // What was queued before goes out intact, however late this thread runs:
    // read on until the spoiled units and two whole reports after them came.
    auto spoiled = [](const std::string& line) { return !wire::SentenceBody(line); };
    ASSERT_TRUE(host.ReadUntil([&](const Bytes& b) {
        std::vector<std::string> lines = Lines(std::string(b.begin(), b.end()));
        size_t bad = 0, after = 0;
        for (size_t i = 1; i < lines.size(); ++i) {
            if (spoiled(lines[i])) {
                ++bad;
                // Starting the count again at each bad line makes the intact ones follow the last
                // of them. Six sentences are two reports of this receiver.
                after = 0;
            } else {
                ++after;
            }
        }
        return bad >= 4 && after >= 6;
    })) << host.Text();
    std::vector<std::string> lines = Lines(host.Text());
    size_t bad = 0;
    for (size_t i = 1; i < lines.size(); ++i) bad += spoiled(lines[i]);
    // Reading went on past the last spoiled sentence, so a fifth one would show up here.
    EXPECT_EQ(bad, 4u);

    // A report whose position went out only with a bad checksum is no fix; one
    // with an intact RMC or GGA is. Reports are told apart by time and place.
    struct Report {
        // The key is made of time, latitude and longitude as printed. Time alone is not enough,
        // since two reports can fall in the same second.
        std::string key;
        bool intact = false;
    };
    std::vector<Report> reports;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool rmc = line.rfind("$GPRMC,", 0) == 0;
        if (!rmc && line.rfind("$GPGGA,", 0) != 0) continue;
        // SentenceBody would refuse the spoiled lines, so the fields are taken straight from the
        // text between the dollar sign and the asterisk.
        std::vector<std::string_view> f = wire::Fields(std::string_view(line).substr(1, line.find('*') - 1));
        ASSERT_GE(f.size(), 7u) << line;
        const size_t at = rmc ? 3 : 2;  // latitude's field
        const std::string key = std::string(f[1]) + " " + std::string(f[at]) + " " + std::string(f[at + 2]);
        // The $GPRMC and $GPGGA of one report follow each other with the same key and are joined
        // into one entry.
        if (reports.empty() || reports.back().key != key) reports.push_back({key, false});
        reports.back().intact = reports.back().intact || !spoiled(line);
    }
    auto recorded = [&](const std::string& key) {
        // The simulator is asked for its fixes on every call, so that the waiting loop below sees
        // those added meanwhile.
        for (const Fix& fix : s.sim.SentFixes()) {
            char lat[16], lon[16];
            char ns, ew;
            double la, lo;
            // The fix is printed with the simulator's own encoder, so the comparison is between
            // texts and needs no tolerance.
            std::snprintf(lat, sizeof lat, "%s", wire::NmeaLatitude(fix.latitude, &ns, &la).c_str());
            std::snprintf(lon, sizeof lon, "%s", wire::NmeaLongitude(fix.longitude, &ew, &lo).c_str());
            if (std::string(fix.time, 6) + " " + lat + " " + lon == key) return true;
        }
        return false;
    };
    size_t lost = 0;
    for (const Report& r : reports) {
        if (r.intact) {
            // Counted once its last byte is written, a moment after the host
            // could read it.
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            while (!recorded(r.key) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(milliseconds(10));
            EXPECT_TRUE(recorded(r.key)) << r.key << " went out intact but is no fix";
        } else {
            ++lost;
            EXPECT_FALSE(recorded(r.key)) << r.key << " went out spoiled but counts as a fix";
        }
    }
    // With three sentences to a report, any four in a row hold a $GPRMC and the $GPGGA right after
    // it. Starting at $GPGGA, for example, they are $GPGGA, $GPGSA, $GPRMC, $GPGGA.
    EXPECT_GE(lost, 1u) << "four spoiled sentences cover one report's RMC and GGA";
}

TEST(SimReceiver, NoiseSpoilsNoSentence) {
    Started s(Opts(DeviceGenericNmea));
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
    ASSERT_TRUE(host.ReadUntil(HasText("$GPRMC", 1)));
    s.sim.InjectFault(Fault::Noise, 40);
    ASSERT_TRUE(host.ReadUntil(HasText("$GPRMC", 4)));
    std::vector<std::string> lines = Lines(host.Text());
    size_t noise = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i][0] != '$') {
            ++noise;
            // The 40 bytes asked for are followed by CR LF, which makes 42. The noise stands on a
            // line of its own and so leaves the sentences around it whole.
            EXPECT_EQ(lines[i].size(), 42u);
        } else {
            EXPECT_TRUE(wire::SentenceBody(lines[i])) << lines[i];
        }
    }
    EXPECT_EQ(noise, 1u);
}

TEST(SimReceiver, SilenceStopsAllOutputUntilResumed) {
    Started s(Opts(DeviceGenericNmea));
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
    ASSERT_TRUE(host.ReadUntil(HasText("$GPRMC", 1)));
    s.sim.InjectFault(Fault::Silence);
    ASSERT_TRUE(s.sim.WaitFor(Event::Silenced, 1, kPatience));
    // The count is taken after the silence is reported, so it is final and the host can be held to
    // exactly this number.
    size_t before = s.sim.SentBytes().size();
    // Everything written before the silence took hold reaches the host.
    ASSERT_TRUE(host.ReadUntil([&](const Bytes& b) { return b.size() >= before; }));
    EXPECT_EQ(host.Data().size(), before);
    // ReadFor returns everything collected so far, so the buffer must be empty for its result to
    // show the silent time alone.
    host.Data().clear();
    Bytes during = host.ReadFor(milliseconds(1500));  // three periods
    EXPECT_TRUE(during.empty()) << during.size() << " bytes during silence";
    EXPECT_EQ(s.sim.SentBytes().size(), before);
    s.sim.Resume();
    ASSERT_TRUE(host.ReadUntil(HasText("$GPRMC", 1)));
}

TEST(SimReceiver, HangUpEndsTheLineForTheHost) {
    Started s(Opts(DeviceGenericNmea));
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
    ASSERT_TRUE(host.ReadUntil(HasText("$GPRMC", 1)));
    s.sim.InjectFault(Fault::HangUp);
    // ReadUntil sets the flag itself while it polls. The bytes do not matter here, only that the
    // loop keeps running until the line has ended.
    ASSERT_TRUE(host.ReadUntil([&](const Bytes&) { return host.HungUp(); }));
    EXPECT_TRUE(s.sim.WaitFor(Event::HungUp, 1, kPatience));
    pollfd p{host.Fd(), POLLIN, 0};
    // A timeout of zero asks for the state at this moment: the hang-up must last and not be a
    // single event. POLLHUP is reported without being requested.
    ASSERT_EQ(::poll(&p, 1, 0), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
}

TEST(SimReceiver, HostsComeAndGo) {
    Started s(Opts(DeviceGenericNmea));
    for (int round = 1; round <= 2; ++round) {
        PtyClient host;
        ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
        ASSERT_TRUE(host.ReadUntil(HasText("$GPRMC", 1))) << round;
        host.Close();
        // Events are counted over the whole run, so the second round waits for two. Waiting also
        // keeps the next open from coming before the simulator has seen this host leave.
        ASSERT_TRUE(s.sim.WaitFor(Event::PeerDisconnected, round, kPatience)) << round;
    }
    EXPECT_EQ(s.sim.Count(Event::PeerConnected), 2);
}

TEST(SimReceiver, StartsAgainAfterAStop) {
    // One object is started twice, because what is tested is that Stop leaves nothing behind that
    // blocks or shifts the next run.
    Simulator sim(Opts(DeviceGenericNmea));
    for (int run = 1; run <= 2; ++run) {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        PtyClient host;
        ASSERT_TRUE(host.Open(sim.SlavePath(), B4800)) << run;
        // The first $GPGGA comes after a complete $GPRMC, so the starting position has been
        // printed in full by then.
        ASSERT_TRUE(host.ReadUntil(HasText("$GPGGA", 1))) << run;
        // Each run begins at the start of the track.
        EXPECT_NE(host.Text().find("4230.0000,N,07130.0000,W"), std::string::npos) << run;
        host.Close();
        sim.Stop();
        EXPECT_FALSE(sim.Running());
    }
}

// --- transcript and replay --------------------------------------------------

TEST(SimReceiver, TranscriptShowsWhatWasHeardInHexAndText) {
    std::string path = test::UniquePath("sim_transcript.txt");
    Options o = Opts(DeviceGarmin30);
    o.transcriptPath = path;
    {
        // The simulator lives only in this block, so it is gone before the transcript is read.
        Started s(o);
        PtyClient host;
        ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
        ASSERT_TRUE(host.Write(wire::Sentence("PGRMI,4230.500,N,07130.000,W,040798,123000")));
        ASSERT_TRUE(s.sim.WaitFor(Event::StartupPgrmi, 1, kPatience));
        ASSERT_TRUE(host.Write(Bytes{0x00, 0x10, 0xFF}));
        // The sentence is 42 characters with a dollar sign, an asterisk, two digits and CR LF,
        // which makes 48. The three raw bytes bring it to 51.
        ASSERT_TRUE(host.ReadUntil([&](const Bytes&) { return s.sim.ReceivedBytes().size() >= 51; }));
    }
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    std::string t = all.str();
    // These are the codes of $PGRMI,4, the start of the sentence, and the next check looks for the
    // same bytes shown as text.
    EXPECT_NE(t.find("24 50 47 52 4D 49 2C 34"), std::string::npos) << t;
    EXPECT_NE(t.find("|$PGRMI,4230.500"), std::string::npos) << t;
    EXPECT_NE(t.find("00 10 FF"), std::string::npos) << t;
    EXPECT_NE(t.find("StartupPgrmi"), std::string::npos) << t;
}

TEST(SimReceiver, ReplaysACaptureInBursts) {
    std::string path = test::UniquePath("sim_replay.nmea");
    {
        // The file holds two bursts, one for each time stamp: $GPRMC with $GPGGA at 010203, then
        // $GPRMC alone at 010204.
        std::ofstream f(path, std::ios::binary);
        f << "# comment lines are skipped\n"
          << wire::Sentence("GPRMC,010203,A,1111.1111,N,02222.2222,E,1.0,2.0,010199,,")
          << wire::Sentence("GPGGA,010203,1111.1111,N,02222.2222,E,1,05,1.0,10.0,M,,,,")
          << wire::Sentence("GPRMC,010204,A,1111.2222,N,02222.3333,E,1.0,2.0,010199,,");
    }
    Options o = Opts(DeviceGenericNmea);
    o.replayPath = path;
    Started s(o);
    PtyClient host;
    ASSERT_TRUE(host.Open(s.sim.SlavePath(), B4800));
    // The capture has this sentence once, so a second one proves that the replay reached the end
    // and began again.
    ASSERT_TRUE(host.ReadUntil(HasText("$GPGGA,010203", 2)));  // it starts over
    std::vector<std::string> lines = Lines(host.Text());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("$GPRMC,010203", 0), 0u);
    EXPECT_EQ(lines[1].rfind("$GPGGA,010203", 0), 0u);
    EXPECT_EQ(lines[2].rfind("$GPRMC,010204", 0), 0u);
    EXPECT_EQ(lines[3].rfind("$GPRMC,010203", 0), 0u);
    for (const std::string& l : lines) EXPECT_EQ(l.find('#'), std::string::npos);
    // Each burst's "$GPRMC" is a fix.
    ASSERT_TRUE(s.sim.WaitForFixes(3, kPatience));
    std::vector<Fix> fixes = s.sim.SentFixes();
    EXPECT_EQ(std::string_view(fixes[0].time, 6), "010203");
    EXPECT_EQ(std::string_view(fixes[1].time, 6), "010204");
    EXPECT_EQ(std::string_view(fixes[2].time, 6), "010203");
    // 1111.2222 means 11 degrees and 11.2222 minutes, and the minutes are divided by 60.
    EXPECT_DOUBLE_EQ(fixes[1].latitude, 11 + 11.2222 / 60);
    EXPECT_DOUBLE_EQ(fixes[1].longitude, 22 + 22.3333 / 60);
}

TEST(SimReceiver, RefusesWhatItCannotPlay) {
    struct Case {
        Options options;
    };
    // Four copies of options that would work are each broken in one place, so a refusal can only
    // come from that change.
    std::vector<Options> bad(4, Opts(DeviceGenericNmea));
    // Receiver numbers start at zero, so the count itself is the first number past the end.
    bad[0].device = kDeviceCount;
    bad[1].settings = "4800,9,N,1";
    bad[2].replayPath = "/nonexistent/capture.nmea";
    bad[3].waypointsPath = "/nonexistent/waypoints.txt";
    for (Options& o : bad) {
        Simulator sim(o);
        std::string error;
        EXPECT_FALSE(sim.Start(&error));
        // A refusal must come with a reason, and the simulator must not be left half started.
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(sim.Running());
    }
}

TEST(SimReceiver, LoadsWaypointsAndRoutesFromAFile) {
    std::string path = test::UniquePath("sim_waypoints.txt");
    {
        // The stream is closed at the end of this block, which puts the lines on disk before they
        // are loaded.
        std::ofstream f(path);
        f << "# held by the receiver\nW,home,42.5,-71.5\nW,FARAWAYPLACE,-10,20\nR,3,TO WORK\n"
             "P,A1,42.51,-71.49\nP,A2,42.52,-71.48\n";
    }
    std::vector<Waypoint> w;
    std::vector<Route> r;
    std::string error;
    ASSERT_TRUE(LoadWaypointFile(path, &w, &r, &error)) << error;
    ASSERT_EQ(w.size(), 2u);
    // Names are turned into capitals and cut to six characters, the room a waypoint record has for
    // them.
    EXPECT_EQ(w[0].name, "HOME");
    EXPECT_EQ(w[1].name, "FARAWA");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].number, 3);
    EXPECT_EQ(r[0].comment, "TO WORK");
    // The P lines belong to the R line above them and keep their order.
    ASSERT_EQ(r[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(r[0].points[1].longitude, -71.48);
    {
        std::ofstream f(path);
        f << "W,X,91,0\n";
    }
    EXPECT_FALSE(LoadWaypointFile(path, &w, &r, &error));
    // The message must give the number of the line at fault between colons.
    EXPECT_NE(error.find(":1:"), std::string::npos);
}

}  // namespace
}  // namespace vexa::sim
