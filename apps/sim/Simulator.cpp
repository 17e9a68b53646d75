/*
 * Plays a GPS receiver on the master side of a pseudo-terminal. Start checks the options, opens
 * the terminal and launches a thread that runs Impl::Run; Stop joins it. A pass of that loop
 * watches for a host arriving or leaving, hands what it wrote to the parser at the line rate,
 * takes over requested faults, runs the timers, makes a report when one is due and writes from the
 * queue `out`. Handlers answer the host by queueing units there. Callers meet the thread in the
 * fields guarded by `mu`, which hold the recordings, the stored waypoints and the fault requests.
 */
#include "apps/sim/Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "apps/sim/Wire.h"
#include "platform/CommSettings.h"
#include "protocols/Announcement.h"
#include "protocols/Codec.h"
#include "protocols/DeviceTable.h"

namespace vexa::sim {
namespace {

constexpr double kPi = 3.141592653589793;
// A knot is 1852 metres an hour, so 12 knots are about 6.17 m/s.
constexpr double kKnotsToMetresPerSecond = 1852.0 / 3600.0;
constexpr Line kTransferLine{9600, 8, 'N', 1};
// Both ends of a pseudo-terminal see each other at once, so a host that has
// just opened the line gets a moment to apply its settings before we talk.
constexpr auto kSettle = std::chrono::milliseconds(300);
// Counted for one sending of a packet. With three resends allowed, a download that nobody
// acknowledges is given up after four waits, about 8 s.
constexpr auto kGarminAckWait = std::chrono::milliseconds(2000);
// Position reports pause this long after the last Garmin packet sent or heard, so that they do not
// mix with a transfer.
constexpr auto kGarminQuiet = std::chrono::milliseconds(3000);
constexpr auto kTrimbleAnswerWait = std::chrono::milliseconds(2000);
// When more unparsed bytes than this pile up, Heard keeps the newest half of the limit.
constexpr size_t kRxKeep = 4096;
// Above this many bytes waiting, Run stops reading the terminal and the host's writes begin to
// back up.
constexpr size_t kIncomingLimit = 4096;
// What a run records for callers is capped, so that a simulator left running
// for days keeps bounded memory; tests look at the start of a run.
constexpr size_t kRecordedBytesLimit = size_t{16} << 20;
// 262144 entries, which at one fix a second is about three days.
constexpr size_t kRecordedItemsLimit = size_t{1} << 18;

// Keeps the first bytes of a run and drops the rest: with room for 10, a block of 16 adds its
// first 10. The inner min keeps the unsigned subtraction from wrapping when the vector is already
// at or past the limit.
void AppendCapped(std::vector<uint8_t>& to, const uint8_t* bytes, size_t n) {
    n = std::min(n, kRecordedBytesLimit - std::min(kRecordedBytesLimit, to.size()));
    to.insert(to.end(), bytes, bytes + n);
}

// Drops the new item once the list is full, so the earliest ones stay. The event counters are kept
// apart and go on counting.
template <class T, class U>
void PushCapped(std::vector<T>& to, U&& item) {
    if (to.size() < kRecordedItemsLimit) to.push_back(std::forward<U>(item));
}

// Garmin packet ids and command codes of the link and application protocols.
enum : uint8_t {
    PidAck = 6,
    PidCommand = 10,
    PidXferComplete = 12,
    PidNak = 21,
    PidRecords = 27,
    PidRouteHeader = 29,
    PidRouteWaypoint = 30,
    PidWaypoint = 35,
    PidProtocolArray = 253,
    PidProductRequest = 254,
    PidProductData = 255,
};
enum : uint16_t { CmdTransferRoutes = 4, CmdTransferWaypoints = 7 };

// Termios speeds are constants that need not equal the baud rate, hence a conversion in both
// directions. ParseLine has already refused a rate without such a constant.
speed_t SpeedCode(uint32_t baud) { return static_cast<speed_t>(BaudConstant(baud)); }
uint32_t SpeedValue(speed_t code) { return BaudOfConstant(static_cast<unsigned>(code)); }

// Also strips a trailing CR and zero bytes, which lines of a CR LF file and fixed-width fields
// bring along. The result points into the caller's text and lives no longer than it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

// Like the wire version but tolerant of blanks around the number. Blank text fails and leaves
// `*out` as it was, which ReplayedFix relies on for empty speed and course fields.
template <typename T>
bool ParseNumber(std::string_view text, T* out) {
    text = Trim(text);
    return !text.empty() && wire::ParseNumber(text, out);
}

// One unit on its way out: a sentence, packet, message or raw bytes.
struct OutUnit {
    std::vector<uint8_t> bytes;
    // More than a label: UnitFinished acts on "announce", on "$PTNLA" and on names that begin with
    // "garmin", so renaming a unit changes behaviour.
    std::string name;
    int fix = -1;           // index into the pending fix table, or -1
    bool intact = true;     // checksum right (a fault may spoil it)
    size_t offset = 0;      // bytes already written
    bool garbled = false;   // some of it went out garbled
    bool garminData = false;  // a download packet that waits for its ack
};

// Lines that the GPS 45 and the Trimble understand: their own, and the
// transfer settings to which a host switches for waypoint exchanges.
bool Accepts(int device, const Line& own, const Line& line) {
    // By this rule 4800,8,N,1 and 4800,7,E,1 are the same line, while 4800,8,O,1 differs from
    // both.
    auto same = [](const Line& a, const Line& b) {
        // Data bits and even parity do not survive a pseudo-terminal.
        return a.baud == b.baud && a.stopBits == b.stopBits && (a.parity == 'O') == (b.parity == 'O');
    };
    if (same(own, line)) return true;
    return (device == DeviceGarmin45 || device == DeviceTrimble) && same(kTransferLine, line);
}

// "vxmill2" becomes "VXMILL". Only ASCII letters are changed, whatever the locale.
std::string Upper6(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (out.size() == 6) break;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// "1.80": two decimals whatever the process locale.
std::string Hundredths(double value) {
    // Rounded once to whole hundredths and then split, so 1.8 becomes 180 and prints as "1.80".
    // The sign is put in front separately because -0.5 has a whole part of 0, which would lose it.
    const long long h = std::llround(std::fabs(value) * 100);
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld.%02lld", value < 0 ? "-" : "", h / 100, h % 100);
    return text;
}

// Placed around the start of the track so that they lie near the reported position: from
// 42.5,-71.5 the second is at 42.5125,-71.475.
std::vector<Waypoint> DefaultWaypoints(double lat, double lon) {
    return {{"VXHOME", lat, lon},
            {"VXMILL", lat + 0.0125, lon + 0.0250},
            {"VXPOND", lat - 0.0200, lon + 0.0075}};
}

// The route begins and ends at two of the default waypoints; its middle point exists in the route
// alone, so a host can meet a point that is not in the waypoint list.
std::vector<Route> DefaultRoutes(double lat, double lon) {
    Route r;
    r.number = 1;
    r.comment = "TO THE MILL";
    r.points = {{"VXHOME", lat, lon}, {"VXBRDG", lat + 0.0060, lon + 0.0110}, {"VXMILL", lat + 0.0125, lon + 0.0250}};
    return {r};
}

}  // namespace

// Takes one to four fields, and those left out keep the values a new Line has. "4800" alone is
// therefore accepted, and "4800,8,N,1,x" is refused for its fifth field.
std::optional<Line> ParseLine(std::string_view text) {
    // 4800,8,N,1
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Pushes at least one part even for empty text; that blank part then fails as a baud rate.
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(Trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (parts.empty() || parts.size() > 4) return std::nullopt;
    Line line;
    // The rate must be one the terminal can be set to, not merely a number.
    if (!ParseNumber(parts[0], &line.baud) || BaudConstant(line.baud) == 0) return std::nullopt;
    if (parts.size() > 1) {
        unsigned bits = 0;
        if (!ParseNumber(parts[1], &bits) || bits < 5 || bits > 8) return std::nullopt;
        line.dataBits = static_cast<uint8_t>(bits);
    }
    if (parts.size() > 2) {
        // A lone zero byte has become an empty part in Trim and is refused here; strchr below
        // would otherwise match it as the end of its string.
        if (parts[2].size() != 1) return std::nullopt;
        char p = parts[2][0];
        if (p >= 'a' && p <= 'z') p = static_cast<char>(p - 'a' + 'A');
        if (!std::strchr("NOEMS", p)) return std::nullopt;
        line.parity = p;
    }
    if (parts.size() > 3) {
        if (parts[3] == "1") line.stopBits = 1;
        else if (parts[3] == "2") line.stopBits = 2;
        else return std::nullopt;
    }
    return line;
}

// Gives the line the receiver talks on, with empty settings replaced by the type's default. An
// unknown device with empty settings yields nothing, because empty text does not parse.
std::optional<Line> SimulatedLine(int device, std::string_view settings) {
    const DeviceInfo* row = FindDevice(device);
    if (settings.empty() && row) settings = row->defaultSettings;
    const size_t comma = settings.find(',');
    // Without a comma the substring is the whole text, so a speed field standing alone is
    // recognised too.
    if (!row || !row->findsSpeed || !IsAutoBaud(settings.substr(0, comma))) return ParseLine(settings);
    std::string text = "9600";
    // Only the speed is replaced; the rest of the text is kept, so a tail of ",8,N,1" ends as
    // 9600,8,N,1.
    if (comma != std::string_view::npos) text += settings.substr(comma);
    return ParseLine(text);
}

namespace {

// GPS, GLONASS and Galileo, eight, five and four in view; twelve used.
constexpr Satellite kSky[] = {
    {'P', 1, 4, 62, 42, 45, true},   {'P', 1, 5, 41, 118, 43, true},  {'P', 1, 9, 33, 301, 40, true},
    {'P', 1, 12, 55, 210, 44, true}, {'P', 1, 24, 18, 77, 36, true},  {'P', 1, 29, 27, 256, 38, true},
    {'P', 1, 30, 9, 160, 29, false}, {'P', 1, 2, 4, 340, 0, false},
    {'L', 2, 65, 48, 20, 41, true},  {'L', 2, 66, 36, 95, 39, true},  {'L', 2, 72, 22, 182, 35, true},
    {'L', 2, 81, 12, 271, 30, false}, {'L', 2, 82, 6, 320, 0, false},
    {'A', 3, 3, 58, 133, 42, true},  {'A', 3, 7, 31, 48, 40, true},   {'A', 3, 13, 25, 239, 37, true},
    {'A', 3, 26, 7, 300, 0, false},
};

}  // namespace

// A view of a constant table, valid for the whole run of the program.
std::span<const Satellite> MultiGnssSky() { return kSky; }

// The names stand in the order of the Event values. The assertion below catches a missing name but
// not two that are swapped, so a new event must be put at the same place in both lists.
std::string_view EventName(Event event) {
    static constexpr std::string_view kNames[] = {
        "AnnounceSent",     "AnnounceReply",      "AnnounceEcho",     "InitSentence",
        "InitMessage1200",  "StartupMessage201",  "StartupPgrmi",     "WaypointSentence",
        "WaypointRequestSent", "GarminPacket",    "GarminAck",        "ProductRequest",
        "WaypointsRequested", "RoutesRequested",  "DownloadComplete", "WaypointUploaded",
        "RouteUploaded",    "UploadComplete",     "BadUnit",          "LineMismatch",
        "LineMatch",        "PeerConnected",      "PeerDisconnected", "HungUp",
        "Silenced",
    };
    static_assert(std::size(kNames) == static_cast<size_t>(Event::kCount));
    auto i = static_cast<size_t>(event);
    return i < std::size(kNames) ? kNames[i] : std::string_view("?");
}

// Fills both lists from the file and stops at the first bad line. By then the lists have been
// cleared and may hold the records before that line, which is why Start loads into locals and
// takes them over only on success.
bool LoadWaypointFile(const std::string& path, std::vector<Waypoint>* waypoints,
                      std::vector<Route>* routes, std::string* error) {
    // W,VXHOME,42.5,-71.5      a waypoint (a fifth field: its comment)
    // R,1,TO THE MILL          a route; the P lines after it are its points
    // P,VXHOME,42.5,-71.5
    std::ifstream in(path);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    waypoints->clear();
    routes->clear();
    std::string text;
    int lineNo = 0;
    while (std::getline(in, text)) {
        // Counted before blank lines and # lines are skipped, so that the number in a message is
        // the one an editor shows.
        ++lineNo;
        std::string_view line = Trim(text);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string_view> f = wire::Fields(line);
        auto bad = [&](const char* why) {
            if (error) *error = path + ":" + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (f[0] == "W" || f[0] == "P") {
            Waypoint w;
            if (f.size() != 4 && f.size() != 5) return bad("expected W|P,NAME,LAT,LON[,COMMENT]");
            // Cut to the 40 characters that a waypoint record has for its comment.
            if (f.size() == 5) w.comment = std::string(Trim(f[4]).substr(0, 40));
            w.name = Upper6(Trim(f[1]));
            if (!ParseNumber(f[2], &w.latitude) || !ParseNumber(f[3], &w.longitude) ||
                std::fabs(w.latitude) > 90 || std::fabs(w.longitude) > 180)
                return bad("bad coordinate");
            if (f[0] == "W") {
                waypoints->push_back(w);
            } else {
                // A point belongs to the latest R line, so there must have been one.
                if (routes->empty()) return bad("point before any route");
                routes->back().points.push_back(w);
            }
        } else if (f[0] == "R") {
            Route r;
            // The route header packet carries the number in a single byte, hence 0 to 255.
            if (f.size() < 2 || !ParseNumber(f[1], &r.number) || r.number < 0 || r.number > 255)
                return bad("expected R,NUMBER[,COMMENT]");
            // Cut to the 20 characters of the route header's comment.
            if (f.size() > 2) r.comment = std::string(Trim(f[2]).substr(0, 20));
            routes->push_back(r);
        } else {
            return bad("unknown record");
        }
    }
    return true;
}

// ---------------------------------------------------------------------------

struct Simulator::Impl {
    Options options;
    // The receiver's own line settings, set by Start before the thread exists and not changed
    // while it runs.
    Line own;
    int device = DeviceGenericNmea;

    // Written by Start/Stop only.
    int masterFd = -1;
    // Set by Start and kept after Stop.
    std::string slavePath;
    std::thread thread;
    // Looked at once in a pass of Run, whose waits are 20 ms at most, so Stop does not wait long.
    std::atomic<bool> stopFlag{false};
    std::atomic<bool> running{false};
    // Opened before the thread starts and closed after it is joined, which is why Note and
    // Transcribe write to it without a lock.
    std::FILE* transcript = nullptr;
    std::vector<std::string> replayCycles;   // text captures: one burst each
    std::vector<uint8_t> replayBinary;       // anything else, sent as it stands

    // Shared with callers; guarded by `mu`.
    mutable std::mutex mu;
    // Notified when bytes are heard, a unit has gone out or an event is recorded; WaitFor and
    // WaitForFixes sleep on it. Mutable, like the mutex, so that const methods can wait.
    mutable std::condition_variable changed;
    std::vector<uint8_t> received;
    std::vector<uint8_t> sent;
    std::vector<Fix> fixes;
    std::vector<EventRecord> events;
    // Indexed by Event and not reset by a new start. The counts go on when `events` has reached
    // its limit.
    int counts[static_cast<size_t>(Event::kCount)] = {};
    std::vector<Waypoint> waypoints;
    std::vector<Route> routes;
    std::vector<Waypoint> trimbleWaypoints;
    // The far side's settings as last read from the terminal, empty before the first reading. The
    // thread is its only writer, so the thread reads it without the lock, while its writes and the
    // callers' reads take it.
    std::optional<Line> peerLine;
    // How many of the next checksummed units are to be spoiled; TakeBadChecksum counts it down.
    int badChecksumsToSend = 0;
    int noiseToSend = 0;
    bool silent = false;
    bool hangUpRequested = false;
    std::deque<std::vector<uint8_t>> rawToSend;
    uint64_t unitsSent = 0;
    uint64_t unitsSinceAnnounce = 0;
    std::string lastUnitSent;

    // Owned by the thread.
    Clock::time_point started;
    bool connected = false;
    Clock::time_point connectedAt;
    bool announced = false;
    // True while the host's settings differ from those the receiver accepts. Bytes are then
    // garbled in both directions, unless the options turn that off.
    bool mismatch = false;
    // Remembers the last pass, so that one silence records one Silenced event however long it
    // lasts.
    bool wasQuiet = false;
    Clock::time_point nextTick;
    // When the last chunk handed over was due; the next one does not begin before it.
    Clock::time_point lineFree;
    Clock::time_point chunkDue{};    // when the chunk on the line has arrived
    uint64_t tick = 0;
    // The reported time runs with the wall clock, also while nothing reads the
    // terminal or no host is connected: report `timeIndex` is `baseUtcMs` plus
    // that many periods, counted from `timeOrigin`.
    bool timeFromWallClock = false;  // no start time was given: the first report is now
    int64_t baseUtcMs = 0;
    int64_t timeIndex = -1;          // -1 before the first report
    Clock::time_point timeOrigin{};
    double trackLat = 0, trackLon = 0;
    size_t replayIndex = 0;
    std::deque<OutUnit> out;
    std::vector<std::pair<Clock::time_point, OutUnit>> delayed;
    // OutUnit::fix is an index into this list, so entries are appended and not removed: an erased
    // one would make waiting units point at the wrong fix.
    std::vector<Fix> pendingFixes;   // fixes whose units are still going out
    // One flag for each pending fix. Several sentences carry the same fix, and it is to be
    // recorded once.
    std::vector<bool> pendingRecorded;
    std::vector<uint8_t> rx;
    std::deque<uint8_t> incoming;    // heard from the terminal, not yet off the line
    Clock::time_point inNext{};      // when the next of them has arrived
    // Must not be zero, since xorshift would then give zero for ever; Run turns a seed of 0 into
    // 1.
    uint32_t rng = 1;
    Clock::time_point garminQuietUntil{};
    // A download the GPS 45 is sending: one packet at a time, each acknowledged.
    std::vector<std::pair<std::vector<uint8_t>, uint8_t>> download;
    // The packet now being sent or waiting for its acknowledgement. It moves on with an
    // acknowledgement, not with the sending, so a resend uses the same index.
    size_t downloadNext = 0;
    bool awaitingAck = false;
    Clock::time_point ackDeadline;
    int resends = 0;
    // An upload the GPS 45 is receiving.
    std::vector<Waypoint> incomingWaypoints;
    std::vector<Route> incomingRoutes;
    // The Trimble asking for waypoints.
    bool trimbleAsking = false;
    // Number of the next waypoint to ask for, back to 1 when the host stops answering.
    int trimbleNext = 1;
    Clock::time_point trimbleDeadline;

    uint32_t Random() {
        // xorshift32: reproducible noise and garbling
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng;
    }

    // --- recording -------------------------------------------------------

    void RecordLocked(Event e) {
        // The caller holds `mu`. The event takes a snapshot of the counters at this moment, so
        // that a caller can tell later how much had been heard and sent when it happened.
        EventRecord r;
        r.event = e;
        r.at = Clock::now();
        r.receivedBytes = received.size();
        r.unitsSent = unitsSent;
        r.unitsSinceAnnounce = unitsSinceAnnounce;
        r.lastUnitSent = lastUnitSent;
        PushCapped(events, std::move(r));
        // Counted even when the list above was full and dropped the record.
        ++counts[static_cast<size_t>(e)];
        changed.notify_all();
    }

    // Takes `mu` itself, so calling it with the lock held would deadlock. The note is written
    // after the lock is released, so that callers do not wait for the file.
    void Record(Event e) {
        {
            std::lock_guard<std::mutex> lock(mu);
            RecordLocked(e);
        }
        Note(std::string("event ") + std::string(EventName(e)));
    }

    void Note(const std::string& text) {
        if (!transcript) return;
        double t = std::chrono::duration<double>(Clock::now() - started).count();
        std::fprintf(transcript, "%10.3f # %s\n", t, text.c_str());
        // Flushed line by line, so that the transcript can be followed during a run and is not
        // lost if the process is killed.
        std::fflush(transcript);
    }

    // Writes rows of 16 bytes, in hex and as text, with a dot for what is not printable.
    void Transcribe(const uint8_t* bytes, size_t n) {
        if (!transcript) return;
        double t = std::chrono::duration<double>(Clock::now() - started).count();
        std::fprintf(transcript, "%10.3f < %zu byte%s%s\n", t, n, n == 1 ? "" : "s",
                     mismatch ? " (line settings differ: garbled)" : "");
        for (size_t i = 0; i < n; i += 16) {
            // Zeroed buffers with one place to spare: the sixteenth byte writes its three
            // characters and the closing zero at 45 to 48, the last places of the 49.
            char hex[16 * 3 + 1] = {};
            char text[17] = {};
            size_t k = 0;
            for (; k < 16 && i + k < n; ++k) {
                uint8_t b = bytes[i + k];
                std::snprintf(hex + 3 * k, 4, "%02X ", b);
                text[k] = (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
            }
            std::fprintf(transcript, "           %-48s |%s|\n", hex, text);
        }
        std::fflush(transcript);
    }

    // --- output ----------------------------------------------------------

    bool TakeBadChecksum() {
        // Spent when a unit is built, not when it is sent. Plain text, replayed, raw and noise
        // units do not ask here and leave the count as it is.
        std::lock_guard<std::mutex> lock(mu);
        if (badChecksumsToSend <= 0) return false;
        --badChecksumsToSend;
        return true;
    }

    // `body` is what stands between the "$" and the checksum. `fix` ties the sentence to an entry
    // of the pending fixes, and -1 means it carries no position.
    void QueueSentence(std::string_view body, int fix = -1) {
        bool bad = TakeBadChecksum();
        std::string s = wire::Sentence(body, bad);
        OutUnit u;
        u.bytes.assign(s.begin(), s.end());
        // "GPRMC,123519,..." is named "$GPRMC"; without a comma the whole body is the name.
        u.name = "$" + std::string(body.substr(0, std::min<size_t>(body.find(','), body.size())));
        u.fix = fix;
        u.intact = !bad;
        out.push_back(std::move(u));
    }

    // Builds a packet without queueing it, because an acknowledgement goes to the front and other
    // packets to the back.
    OutUnit GarminUnit(uint8_t id, const std::vector<uint8_t>& data) {
        bool bad = TakeBadChecksum();
        OutUnit u;
        u.bytes = wire::GarminPacket(id, data.data(), data.size(), bad);
        u.name = "garmin " + std::to_string(id);
        u.intact = !bad;
        return u;
    }

    // Acknowledgements go out before anything else that waits.
    void QueueAck(uint8_t id) {
        OutUnit u = GarminUnit(PidAck, {id, 0});
        auto at = out.begin();
        // A unit that is partly written stays in front, as an acknowledgement set before it would
        // land in the middle of its bytes.
        if (!out.empty() && out.front().offset > 0) ++at;
        out.insert(at, std::move(u));
    }

    void QueueMessage(uint16_t id, const std::vector<uint16_t>& words, int fix,
                      Clock::time_point when) {
        // The unit is finished now, even when it is to leave later: its checksum fault is taken
        // here and Timers merely moves it to the queue when its time has come.
        bool bad = TakeBadChecksum();
        OutUnit u;
        u.bytes = wire::RockwellMessage(id, words, bad);
        u.name = std::to_string(id);
        u.fix = fix;
        u.intact = !bad;
        if (when <= Clock::now()) out.push_back(std::move(u));
        else delayed.emplace_back(when, std::move(u));
    }

    void QueueText(std::string_view text, const std::string& name) {
        OutUnit u;
        u.bytes.assign(text.begin(), text.end());
        u.name = name;
        out.push_back(std::move(u));
    }

    // Called when the last byte of a unit has been written. It updates the counters, records the
    // fix that the unit carried and starts what depends on the sending, such as the wait for an
    // acknowledgement.
    void UnitFinished(OutUnit& u, Clock::time_point at) {
        bool announcement = u.name == "announce";
        {
            std::lock_guard<std::mutex> lock(mu);
            ++unitsSent;
            if (announcement) unitsSinceAnnounce = 0;
            else ++unitsSinceAnnounce;
            lastUnitSent = u.name;
            // A fix counts as sent when one unit that carries it went out whole. If the RMC
            // sentence is spoiled by a fault, the GGA of the same report can still record it, and
            // if both are good the flag stops the second.
            if (u.fix >= 0 && static_cast<size_t>(u.fix) < pendingFixes.size() && u.intact &&
                !u.garbled && !pendingRecorded[static_cast<size_t>(u.fix)]) {
                Fix f = pendingFixes[static_cast<size_t>(u.fix)];
                f.sentAt = at;
                PushCapped(fixes, f);
                pendingRecorded[static_cast<size_t>(u.fix)] = true;
            }
            changed.notify_all();
        }
        // Recorded outside the block above, since Record takes the lock again.
        if (announcement) Record(Event::AnnounceSent);
        if (u.name == "$PTNLA") Record(Event::WaypointRequestSent);
        // The wait begins when the packet has left, so time spent in the queue or on a slow line
        // does not count against the host.
        if (u.garminData) {
            awaitingAck = true;
            ackDeadline = at + kGarminAckWait;
            // The last packet is the one that ends the transfer; the event marks its sending, not
            // its acknowledgement.
            if (downloadNext + 1 == download.size()) Record(Event::DownloadComplete);
        }
        if (u.name.rfind("garmin", 0) == 0) garminQuietUntil = at + kGarminQuiet;
    }

    void Garble(uint8_t* bytes, size_t n) {
        // The mask is 1 to 255 and so not zero, which means that each byte really changes.
        for (size_t i = 0; i < n; ++i) bytes[i] ^= static_cast<uint8_t>(1 + Random() % 255);
    }

    // Ten bits to a byte with its start and stop bit, so 4800 baud are 480 bytes a second. A host
    // on the accepted transfer settings sets the pace; one on wrong settings does not. The floor
    // of 1 keeps the divisions by the rate sound.
    double BytesPerSecond() const {
        Line line = peerLine && Accepts(device, own, *peerLine) ? *peerLine : own;
        return std::max(1.0, line.baud / 10.0);
    }

    // Writes what the line rate allows now; returns when the next write is due.
    Clock::time_point Flush(Clock::time_point now) {
        while (!out.empty()) {
            OutUnit& u = out.front();
            size_t left = u.bytes.size() - u.offset;
            double rate = BytesPerSecond();
            size_t n = left;
            if (options.pace) {
                // About 10 ms of the line at a time, handed over when its last
                // bit would have arrived.
                n = std::min(left, std::max<size_t>(1, static_cast<size_t>(rate / 100.0)));
                // The zero time means that no chunk is under way. The due time is fixed once and
                // kept over later passes; computing it afresh on each pass would push it away
                // again and again.
                if (chunkDue == Clock::time_point{})
                    chunkDue = std::max(lineFree, now) +
                               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(n / rate));
                if (now < chunkDue) return chunkDue;
            }
            std::vector<uint8_t> chunk(u.bytes.begin() + static_cast<long>(u.offset),
                                       u.bytes.begin() + static_cast<long>(u.offset + n));
            // The copy is garbled, not the unit, but the unit is marked so that its fix is not
            // recorded as sent.
            if (mismatch && options.garbleOnMismatch) {
                Garble(chunk.data(), chunk.size());
                u.garbled = true;
            }
            ssize_t w = ::write(masterFd, chunk.data(), chunk.size());
            // The descriptor does not block, so a full terminal makes the write fail. Offset and
            // due time stay as they are, and the same bytes are tried again.
            if (w <= 0) return now + std::chrono::milliseconds(10);  // the far side is full
            {
                std::lock_guard<std::mutex> lock(mu);
                AppendCapped(sent, chunk.data(), static_cast<size_t>(w));
            }
            // A write may take part of the chunk; the rest goes out with a later one.
            u.offset += static_cast<size_t>(w);
            if (options.pace) {
                // The next chunk starts from the later of this time and the present, so a pause is
                // not made up for by a burst.
                lineFree = chunkDue;
                chunkDue = Clock::time_point{};
            }
            if (u.offset == u.bytes.size()) {
                // `u` refers to the front of the queue, so the unit is moved out before it is
                // popped.
                OutUnit done = std::move(u);
                out.pop_front();
                UnitFinished(done, Clock::now());
            }
        }
        return now + std::chrono::milliseconds(20);
    }

    // --- what each receiver sends once a period ---------------------------

    bool Speaking(Clock::time_point now) const {
        // Both directions push this time forward: a Garmin packet heard in OnPacket and one sent
        // in UnitFinished.
        if (now < garminQuietUntil) return false;
        // Talking to a host over the transfer settings, the receiver keeps to
        // the transfer protocol.
        if (peerLine && !(peerLine->baud == own.baud) && Accepts(device, own, *peerLine)) return false;
        return true;
    }

    // Returns the index to put into the units that carry this fix. The two lists grow together.
    int NewFix(const Fix& f) {
        pendingFixes.push_back(f);
        pendingRecorded.push_back(false);
        return static_cast<int>(pendingFixes.size() - 1);
    }

    // Makes one report, or one piece of the replay. For a track it fixes the time, moves the
    // position by one period and leaves the wording to the routine of the device. It queues and
    // does not write; Flush does that.
    void Tick(Clock::time_point now) {
        if (!options.replayPath.empty()) {
            ReplayTick();
            return;
        }
        // Once for each connection, as Run clears the flag when a host arrives, and ahead of the
        // first report.
        if (!announced && (device == DeviceOmbrix || device == DeviceKetavo)) {
            announced = true;
            QueueText(AnnounceWord1, "announce");
            if (device == DeviceKetavo) QueueText(AnnounceWord2, "announce");
        }
        // Tested before the time and the track are touched: a held-back report leaves both alone,
        // and ReportUtcMs later catches up with the clock while the track goes on from where it
        // stood.
        if (!Speaking(now)) return;
        // A period shorter than the line needs for one report: the receiver's
        // output buffer is full and this report is never made.
        if (out.size() > 12) return;

        double period = options.periodSeconds;
        int64_t utcMs = ReportUtcMs(now, period);
        std::time_t utc = static_cast<std::time_t>(utcMs / 1000);
        std::tm tm{};
        gmtime_r(&utc, &tm);

        // The track: dead reckoning from the start, flat earth is close enough.
        double hours = period / 3600.0;
        // A knot is one nautical mile an hour and 60 of those make a degree: 12 knots for one
        // second are 12 / 3600 / 60, about 0.0000556 degrees.
        double dist = options.speedKnots * hours / 60.0;  // degrees of latitude
        double course = options.courseDegrees * kPi / 180.0;
        // The first report gives the start position itself.
        if (tick > 0) {
            trackLat += dist * std::cos(course);
            // A degree of longitude shrinks with the cosine of the latitude, so at 60 degrees the
            // same distance east takes twice as many degrees. The small floor avoids a division by
            // zero at a pole.
            double c = std::cos(trackLat * kPi / 180.0);
            trackLon += dist * std::sin(course) / (std::fabs(c) < 1e-6 ? 1e-6 : c);
            // Keeps longitude within 180 degrees either way when the track crosses the date line:
            // 180.1 becomes -179.9.
            if (trackLon > 180) trackLon -= 360;
            if (trackLon < -180) trackLon += 360;
            trackLat = std::clamp(trackLat, -89.9, 89.9);
        }
        ++tick;

        Fix fix;
        fix.altitudeMetres = options.altitudeMetres;
        fix.speedKnots = options.speedKnots;
        fix.courseDegrees = options.courseDegrees;
        fix.fixMode = options.fixMode;
        char text[40];
        // The remainders hold each number to two digits, so that the six characters copied next
        // are exactly the time.
        std::snprintf(text, sizeof text, "%02d%02d%02d", tm.tm_hour % 24, tm.tm_min % 60, tm.tm_sec % 62);
        std::memcpy(fix.time, text, 6);
        std::snprintf(text, sizeof text, "%02d%02d%02d", tm.tm_mday % 32, (tm.tm_mon + 1) % 13, tm.tm_year % 100);
        std::memcpy(fix.date, text, 6);
        // 1234 ms leaves 234 and gives 23 hundredths. Adding 1000 before the second remainder
        // keeps the result positive for times before 1970.
        fix.hundredths = static_cast<int>((utcMs % 1000 + 1000) % 1000 / 10);

        switch (device) {
        case DeviceKetavo: KetavoTick(fix, tm, now); break;
        case DeviceRockwell: RockwellTick(fix, tm, utcMs, now); break;
        case DeviceMultiGnss: MultiGnssTick(fix, tm); break;
        default: NmeaTick(fix); break;
        }
    }

    // Time is counted in whole periods from the first report. With a period of 1 s and index 4, a
    // report 5.2 s after the origin rounds to 5 and simply takes the next index; one at 65 s jumps
    // to 65. A report made slightly early or late therefore keeps the regular grid.
    int64_t ReportUtcMs(Clock::time_point now, double period) {
        if (timeIndex < 0) {
            timeIndex = 0;
            timeOrigin = now;
            const auto wall = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch());
            // Without a given start the clock is read here and not at Start, as a host may connect
            // much later. It is cut to whole seconds, so the first report falls on one.
            baseUtcMs = (timeFromWallClock ? static_cast<int64_t>(wall.count()) : options.startUtc) * 1000;
        } else {
            // Reports go out one a period while the line keeps up; after a stall
            // (a full terminal, a host away) the count jumps to the periods that
            // passed, and the grid restarts from this report.
            const double passed = std::chrono::duration<double>(now - timeOrigin).count() / period;
            // The bound keeps the rounding within the range of the integer type.
            const int64_t due = passed < 9e15 ? static_cast<int64_t>(std::llround(passed)) : timeIndex + 1;
            if (due > timeIndex + 1) {
                timeIndex = due;
                // Moves the origin so that the new index falls exactly on this report; the next
                // delays are measured from there.
                timeOrigin = now - std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(static_cast<double>(timeIndex) * period));
            } else {
                ++timeIndex;
            }
        }
        // Multiplied from the start rather than summed, so rounding does not build up: index 3 at
        // 0.1 s gives 300 ms.
        return baseUtcMs + static_cast<int64_t>(std::llround(static_cast<double>(timeIndex) * period * 1000));
    }

    // Builds the sentences of the older NMEA receivers. RMC goes to all that come here, and the
    // device decides what follows it.
    void NmeaTick(Fix fix) {
        char ns = 'N', ew = 'E';
        std::string lat = wire::NmeaLatitude(trackLat, &ns, &fix.latitude);
        std::string lon = wire::NmeaLongitude(trackLon, &ew, &fix.longitude);
        int id = NewFix(fix);
        // Worked in whole tenths and printed as quotient and remainder: 22.4 knots become 224 and
        // then "22.4", with a point in whatever locale.
        long long speed10 = std::llround(std::fabs(fix.speedKnots) * 10);
        // The two remainders bring a course of any sign into 0 to 360. The last one is for
        // rounding: 359.96 gives 3600 tenths, which must print as 0.0.
        long long course10 = std::llround(std::fmod(std::fmod(fix.courseDegrees, 360.0) + 360.0, 360.0) * 10) % 3600;
        // Can be negative, so the GGA line prints the sign by itself and uses absolute values; -5
        // tenths divided by 10 would give 0 without a sign.
        long long alt10 = std::llround(fix.altitudeMetres * 10);
        // The fix holds what the sentences print.
        pendingFixes[static_cast<size_t>(id)].speedKnots = speed10 / 10.0;
        pendingFixes[static_cast<size_t>(id)].courseDegrees = course10 / 10.0;
        pendingFixes[static_cast<size_t>(id)].altitudeMetres = alt10 / 10.0;
        bool valid = fix.fixMode >= 2;
        char body[160];
        // $GPRMC,123519,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,,*6A
        std::snprintf(body, sizeof body, "GPRMC,%s,%c,%s,%c,%s,%c,%lld.%lld,%lld.%lld,%s,,", fix.time,
                      valid ? 'A' : 'V', lat.c_str(), ns, lon.c_str(), ew, speed10 / 10, speed10 % 10,
                      course10 / 10, course10 % 10, fix.date);
        QueueSentence(body, id);
        // This receiver sends RMC alone.
        if (device == DeviceMagellan) return;
        // $GPGGA,123519,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,-33.0,M,,*47
        std::snprintf(body, sizeof body, "GPGGA,%s,%s,%c,%s,%c,%d,%02d,1.0,%s%lld.%lld,M,-33.0,M,,",
                      fix.time, lat.c_str(), ns, lon.c_str(), ew, valid ? 1 : 0, valid ? 7 : 0,
                      alt10 < 0 ? "-" : "", std::llabs(alt10) / 10, std::llabs(alt10) % 10);
        // Carries the same fix index as the RMC; whichever arrives whole first records it.
        QueueSentence(body, id);
        // $GPGSA,A,3,04,05,09,12,24,29,30,,,,,,1.8,1.0,1.5*3C
        std::snprintf(body, sizeof body, "GPGSA,A,%d,04,05,09,12,24,29,30,,,,,,1.8,1.0,1.5",
                      std::clamp(fix.fixMode, 1, 3));
        QueueSentence(body);
        // The altitude is converted to feet: 120 m print as 394.
        if (device == DeviceGarmin30 || device == DeviceGarmin45) {
            // $PGRMZ,126,f,3*hh: altitude in feet
            std::snprintf(body, sizeof body, "PGRMZ,%lld,f,%d", std::llround(fix.altitudeMetres * 3.28083989502),
                          fix.fixMode >= 3 ? 3 : 2);
            QueueSentence(body);
        }
        if (device == DeviceOmbrix) {
            // $PRWIZCH,04,7,05,7,...: satellite and status for each of 12 channels
            static constexpr int kSats[12] = {4, 5, 9, 12, 24, 29, 30, 2, 0, 0, 0, 0};
            static constexpr char kStatus[12] = {'7', '7', '7', '7', '3', '3', '1', '0', '0', '0', '0', '0'};
            std::string zch = "PRWIZCH";
            for (int k = 0; k < 12; ++k) {
                char pair[8];
                std::snprintf(pair, sizeof pair, ",%02d,%c", kSats[k], kStatus[k]);
                zch += pair;
            }
            QueueSentence(zch);
        }
    }

    // NMEA 4.11 as today's receivers send it: GN for the combined solution, a
    // GSA for each constellation with its system id, and times with hundredths.
    // The sky and the date go out once a second, the rest every report.
    void MultiGnssTick(Fix fix, const std::tm& tm) {
        char ns = 'N', ew = 'E';
        std::string lat = wire::NmeaLatitude(trackLat, &ns, &fix.latitude);
        std::string lon = wire::NmeaLongitude(trackLon, &ew, &fix.longitude);
        const bool valid = fix.fixMode >= 2;
        int used = 0;
        for (const Satellite& sat : kSky) used += sat.used ? 1 : 0;
        // Without a fix nothing is used, and the GGA and GSA sentences below agree with that.
        fix.satellitesUsed = valid ? used : 0;
        long long speed10 = std::llround(std::fabs(fix.speedKnots) * 10);
        long long course10 = std::llround(std::fmod(std::fmod(fix.courseDegrees, 360.0) + 360.0, 360.0) * 10) % 3600;
        long long alt10 = std::llround(fix.altitudeMetres * 10);
        // Rounded before the fix is stored, so that the record callers see equals the printed
        // figures.
        fix.speedKnots = speed10 / 10.0;
        fix.courseDegrees = course10 / 10.0;
        fix.altitudeMetres = alt10 / 10.0;
        const int id = NewFix(fix);
        char time[16];
        std::snprintf(time, sizeof time, "%.6s.%02d", fix.time, fix.hundredths % 100);
        // The NMEA mode letters: A for an autonomous fix, N for none.
        const char mode = !valid ? 'N' : 'A';
        char body[192];
        // $GNRMC,123519.00,A,4807.0380,N,01131.0000,E,22.4,84.4,230394,,,A,V*hh
        std::snprintf(body, sizeof body, "GNRMC,%s,%c,%s,%c,%s,%c,%lld.%lld,%lld.%lld,%s,,,%c,V", time,
                      valid ? 'A' : 'V', lat.c_str(), ns, lon.c_str(), ew, speed10 / 10, speed10 % 10,
                      course10 / 10, course10 % 10, fix.date, mode);
        QueueSentence(body, id);
        // $GNGGA,123519.00,4807.0380,N,01131.0000,E,1,12,1.00,545.4,M,-33.0,M,,*hh
        std::snprintf(body, sizeof body, "GNGGA,%s,%s,%c,%s,%c,%d,%02d,%s,%s%lld.%lld,M,-33.0,M,,", time,
                      lat.c_str(), ns, lon.c_str(), ew, valid ? 1 : 0, fix.satellitesUsed,
                      Hundredths(kMultiGnssHdop).c_str(),
                      alt10 < 0 ? "-" : "", std::llabs(alt10) / 10, std::llabs(alt10) % 10);
        QueueSentence(body, id);
        // $GNGSA,A,3,04,05,09,12,24,29,,,,,,,1.80,1.00,1.50,1*hh: one per constellation
        for (int system = 1; system <= 3; ++system) {
            std::string gsa = "GNGSA,A," + std::to_string(std::clamp(fix.fixMode, 1, 3));
            int listed = 0;
            for (const Satellite& sat : kSky) {
                // Without a fix no satellite is listed, yet the three sentences still go out with
                // empty fields.
                if (sat.systemId != system || !sat.used || !valid) continue;
                char prn[8];
                std::snprintf(prn, sizeof prn, ",%02d", sat.prn);
                gsa += prn;
                ++listed;
            }
            // GSA has twelve places. GPS has six satellites in use here, so six empty fields
            // follow them.
            for (; listed < 12; ++listed) gsa += ',';
            QueueSentence(gsa + ',' + Hundredths(kMultiGnssPdop) + ',' + Hundredths(kMultiGnssHdop) + ',' +
                          Hundredths(kMultiGnssVdop) + ',' + std::to_string(system));
        }
        // $GNVTG,84.4,T,,M,22.4,N,41.5,K,A*hh
        long long kmh10 = std::llround(speed10 / 10.0 * 1.852 * 10);
        // The speed in km/h comes from the rounded knots, so the two printed values agree: 22.4
        // gives 41.5.
        std::snprintf(body, sizeof body, "GNVTG,%lld.%lld,T,,M,%lld.%lld,N,%lld.%lld,K,%c", course10 / 10,
                      course10 % 10, speed10 / 10, speed10 % 10, kmh10 / 10, kmh10 % 10, mode);
        QueueSentence(body);
        // $GNGST,123519.00,1.2,,,,1.1,0.9,1.8*hh: errors in metres
        std::snprintf(body, sizeof body, "GNGST,%s,1.2,,,,1.1,0.9,1.8", time);
        QueueSentence(body);
        // The time decides, not a counter: at four reports a second starting on a whole second,
        // the fourth after it carries the sky again.
        if (fix.hundredths != 0) return;
        // $GPGSV,2,1,08,04,62,042,45,05,41,118,43,09,33,301,40,12,55,210,44,1*hh
        for (char talker : {'P', 'L', 'A'}) {
            std::vector<const Satellite*> view;
            for (const Satellite& sat : kSky)
                if (sat.talker == talker) view.push_back(&sat);
            // Rounds up to four satellites a sentence: eight GPS need two, five GLONASS also two,
            // four Galileo one.
            const size_t sentences = (view.size() + 3) / 4;
            for (size_t k = 0; k < sentences; ++k) {
                char head[80];
                std::snprintf(head, sizeof head, "G%cGSV,%zu,%zu,%02zu", talker, sentences, k + 1, view.size());
                std::string gsv = head;
                // The last sentence takes what is left, so the second GLONASS one holds a single
                // satellite.
                for (size_t i = 4 * k; i < std::min(view.size(), 4 * k + 4); ++i) {
                    char entry[24];
                    // An untracked satellite has no signal-to-noise ratio.
                    if (view[i]->snr > 0)
                        std::snprintf(entry, sizeof entry, ",%02d,%02d,%03d,%02d", view[i]->prn, view[i]->elevation,
                                      view[i]->azimuth, view[i]->snr);
                    else
                        std::snprintf(entry, sizeof entry, ",%02d,%02d,%03d,", view[i]->prn, view[i]->elevation,
                                      view[i]->azimuth);
                    gsv += entry;
                }
                gsv += ",1";  // signal id: L1 C/A, L1OF, E1
                QueueSentence(gsv);
            }
        }
        // $GNZDA,123519.00,23,03,1994,00,00*hh
        std::snprintf(body, sizeof body, "GNZDA,%s,%02d,%02d,%04d,00,00", time, tm.tm_mday, tm.tm_mon + 1,
                      tm.tm_year + 1900);
        QueueSentence(body);
    }

    void KetavoTick(Fix fix, const std::tm& tm, Clock::time_point now) {
        // Message 1000: position, velocity and time; words numbered from 1.
        std::vector<uint16_t> w(55, 0);
        // Words are named by their number in the message, and the vector starts at word 6: word 10
        // is element 4. The 55 elements reach word 60.
        auto word = [&](int n) -> uint16_t& { return w[static_cast<size_t>(n - 6)]; };
        auto put32 = [&](int n, uint32_t v) {
            // Low word first.
            word(n) = static_cast<uint16_t>(v & 0xFFFF);
            word(n + 1) = static_cast<uint16_t>(v >> 16);
        };
        word(10) = fix.fixMode >= 2 ? 0 : 0x1C;
        word(11) = fix.fixMode == 2 ? 0x02 : 0;
        word(19) = static_cast<uint16_t>(tm.tm_mday);
        word(20) = static_cast<uint16_t>(tm.tm_mon + 1);
        word(21) = static_cast<uint16_t>(tm.tm_year + 1900);
        word(22) = static_cast<uint16_t>(tm.tm_hour);
        word(23) = static_cast<uint16_t>(tm.tm_min);
        word(24) = static_cast<uint16_t>(tm.tm_sec);
        // Latitude in units of 1e-8 radian: 42.5 degrees are 0.74176493 rad and go out as
        // 74176493.
        auto lat = static_cast<int32_t>(std::llround(trackLat * kPi / 180.0 * 1e8));
        auto lon = static_cast<int32_t>(std::llround(trackLon * kPi / 180.0 * 1e8));
        put32(27, static_cast<uint32_t>(lat));
        put32(29, static_cast<uint32_t>(lon));
        put32(31, static_cast<uint32_t>(static_cast<int32_t>(std::llround(fix.altitudeMetres * 100))));
        // Centimetres a second: 12 knots give 617.
        put32(34, static_cast<uint32_t>(std::llround(std::fabs(fix.speedKnots) * kKnotsToMetresPerSecond * 100)));
        double course = std::fmod(std::fmod(fix.courseDegrees, 360.0) + 360.0, 360.0);
        // Thousandths of a radian: 45 degrees give 785.
        word(36) = static_cast<uint16_t>(std::llround(course * kPi / 180.0 * 1000));
        // Computed back from the integers just sent, so the recorded fix has the rounding that a
        // host will see.
        fix.latitude = lat / 1e8 * 180.0 / kPi;
        fix.longitude = lon / 1e8 * 180.0 / kPi;
        int id = NewFix(fix);
        QueueMessage(1000, w, id, now);
        // Message 1002, half a period later, so that the two never arrive as one.
        std::vector<uint16_t> c(51, 0);
        static constexpr uint16_t kStatus[12] = {7, 7, 7, 7, 3, 3, 1, 0, 0, 0, 0, 0};
        static constexpr uint16_t kSats[12] = {4, 5, 9, 12, 24, 29, 30, 2, 0, 0, 0, 0};
        for (int k = 0; k < 12; ++k) {
            // A channel takes three words from word 15 on, of which two are filled: channel 0 uses
            // 15 and 16, channel 1 uses 18 and 19.
            c[static_cast<size_t>(15 + 3 * k - 6)] = kStatus[k];
            c[static_cast<size_t>(16 + 3 * k - 6)] = kSats[k];
        }
        auto half = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(options.periodSeconds / 2));
        // No fix index, as this message has no position. Timers moves it into the queue when the
        // half period is over.
        QueueMessage(1002, c, -1, now + half);
    }

    void RockwellTick(Fix fix, const std::tm& tm, int64_t utcMs, Clock::time_point now) {
        // Message 103: navigation solution. Offsets count bytes from the 0xFF.
        std::vector<uint8_t> m(128, 0);
        // Seconds since midnight; adding a day before the second remainder keeps it positive for
        // times before 1970.
        double secondsOfDay = static_cast<double>(((utcMs / 1000) % 86400 + 86400) % 86400);
        WriteReal6(&m[20], secondsOfDay);
        WriteWord(&m[26], tm.tm_mday);
        WriteWord(&m[28], tm.tm_mon + 1);
        WriteWord(&m[30], tm.tm_year + 1900);
        double speed = std::fabs(fix.speedKnots) * kKnotsToMetresPerSecond;
        double course = fix.courseDegrees * kPi / 180.0;
        // The velocity is split by the course: the sine gives the eastward part and the cosine the
        // northward one, so a course of 90 degrees leaves about 0 in the second.
        WriteReal4(&m[54], speed * std::sin(course));
        WriteReal4(&m[58], speed * std::cos(course));
        WriteReal4(&m[62], 0.0);
        WriteReal6(&m[66], trackLat * kPi / 180.0);
        WriteReal6(&m[72], trackLon * kPi / 180.0);
        WriteReal4(&m[78], fix.altitudeMetres);
        int mode = fix.fixMode >= 3 ? 4 : fix.fixMode == 2 ? 3 : 0;
        // The mode sits above the low four bits: a three-dimensional fix gives 0x48, a
        // two-dimensional one 0x38 and none 0.
        WriteWord(&m[124], (fix.fixMode >= 2 ? 0x08 : 0) | (mode << 4));
        // Read back from the buffer, so the recorded fix has the precision of the six-byte format.
        fix.latitude = ReadReal6(&m[66]) * 180.0 / kPi;
        fix.longitude = ReadReal6(&m[72]) * 180.0 / kPi;
        std::vector<uint16_t> words(58);
        // Takes the 58 words from byte 10 to byte 125; the status word at 124 is the last of them.
        for (size_t i = 0; i < words.size(); ++i) words[i] = ReadWord(&m[10 + 2 * i]);
        QueueMessage(103, words, NewFix(fix), now);
    }

    // Sends the next piece of the capture and starts over at its end. Time stamps in a capture are
    // sent as they stand, so they repeat with it.
    void ReplayTick() {
        if (!replayCycles.empty()) {
            const std::string& cycle = replayCycles[replayIndex++ % replayCycles.size()];
            QueueText(cycle, "replay");
            // Tied to the unit just queued, so a replayed position is recorded when its burst has
            // gone out.
            if (std::optional<Fix> f = ReplayedFix(cycle)) out.back().fix = NewFix(*f);
        } else if (!replayBinary.empty()) {
            // Four fifths of what the line carries in a period, so that the queue does not grow:
            // at 4800 baud and 1 s these are 384 bytes.
            size_t n = static_cast<size_t>(BytesPerSecond() * options.periodSeconds * 0.8);
            n = std::max<size_t>(1, n);
            size_t start = replayIndex % replayBinary.size();
            // A piece stops at the end of the capture instead of wrapping, so it may be shorter;
            // the next one begins at 0.
            size_t end = std::min(replayBinary.size(), start + n);
            QueueText(std::string_view(reinterpret_cast<const char*>(&replayBinary[start]), end - start), "replay");
            replayIndex = end % replayBinary.size();
        }
    }

    // The position of a replayed burst: its first intact "$GPRMC" that has one.
    static std::optional<Fix> ReplayedFix(const std::string& cycle) {
        size_t start = 0;
        while (start < cycle.size()) {
            size_t end = cycle.find("\r\n", start);
            // LoadReplay ends its lines with CR LF, so the search finds each of them.
            if (end == std::string::npos) break;
            std::string_view line(cycle.data() + start, end + 2 - start);
            start = end + 2;
            std::optional<std::string_view> body = wire::SentenceBody(line);
            if (!body || body->rfind("GPRMC,", 0) != 0) continue;
            std::vector<std::string_view> f = wire::Fields(*body);
            // The date is field 9, the last one read below.
            if (f.size() < 10) continue;
            std::optional<double> lat = wire::ParseNmeaCoordinate(f[3], f[4], 2);
            std::optional<double> lon = wire::ParseNmeaCoordinate(f[5], f[6], 3);
            if (!lat || !lon) continue;
            Fix fix;
            fix.latitude = *lat;
            fix.longitude = *lon;
            ParseNumber(f[7], &fix.speedKnots);
            ParseNumber(f[8], &fix.courseDegrees);
            fix.fixMode = f[2] == "A" ? 3 : 1;
            // The lengths are checked because the copies take six bytes from a field that may be
            // empty.
            if (f[1].size() >= 6) std::memcpy(fix.time, f[1].data(), 6);
            if (f[9].size() == 6) std::memcpy(fix.date, f[9].data(), 6);
            return fix;
        }
        return std::nullopt;
    }

    // --- what the receiver hears -----------------------------------------

    // Bytes the host wrote reach the receiver at the line rate, as on a real
    // line; until then they wait here (and, past a bound, in the terminal,
    // which holds the host back as a busy line would).
    void Arrive(uint8_t* bytes, size_t n, Clock::time_point now) {
        // Garbled before it is transcribed, so the transcript shows what the receiver heard and
        // not what the host wrote.
        if (mismatch && options.garbleOnMismatch) Garble(bytes, n);
        Transcribe(bytes, n);
        // On an idle line the first byte counts from now. With bytes still waiting, the time runs
        // on from them, as the new ones queue up behind.
        if (incoming.empty()) inNext = std::max(inNext, now);
        incoming.insert(incoming.end(), bytes, bytes + n);
    }

    void Release(Clock::time_point now) {
        while (!incoming.empty() && (!options.pace || inNext <= now)) {
            size_t n = incoming.size();
            double rate = BytesPerSecond();
            if (options.pace) {
                // The first byte is due at once and the others follow at the line rate: 10 ms late
                // at 480 bytes a second make 4.8 + 1, so 5 bytes are released. The due time then
                // moves on by just those 5, and the fraction is not lost.
                double due = std::chrono::duration<double>(now - inNext).count() * rate + 1;
                n = std::min(n, static_cast<size_t>(due));
                inNext += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(n / rate));
            }
            std::vector<uint8_t> chunk(incoming.begin(), incoming.begin() + static_cast<long>(n));
            incoming.erase(incoming.begin(), incoming.begin() + static_cast<long>(n));
            // The chunk has left the queue before it is parsed, and handlers run from here on the
            // same thread.
            Heard(chunk.data(), chunk.size());
        }
    }

    void Heard(const uint8_t* bytes, size_t n) {
        {
            std::lock_guard<std::mutex> lock(mu);
            AppendCapped(received, bytes, n);
            changed.notify_all();
        }
        // Bytes are parsed from a buffer that outlives one call, since a sentence or packet can
        // arrive in several pieces.
        rx.insert(rx.end(), bytes, bytes + n);
        Parse();
        // What is left after parsing is an unfinished unit. If it grows past the limit the oldest
        // bytes go, so memory stays bounded.
        if (rx.size() > kRxKeep) rx.erase(rx.begin(), rx.end() - static_cast<long>(kRxKeep / 2));
    }

    void Parse() {
        // Looks at the first byte to tell which kind of unit begins there. A whole unit is handled
        // and passed over, an unfinished one ends the loop and stays for the next call, and a byte
        // that begins nothing is skipped.
        size_t pos = 0;
        const std::string_view letters2 = kAnnounceLetters2;
        while (pos < rx.size()) {
            const uint8_t* p = rx.data() + pos;
            size_t n = rx.size() - pos;
            if (p[0] == '$') {
                const void* lf = std::memchr(p, '\n', std::min<size_t>(n, 256));
                if (!lf) {
                    // With no line end in 256 bytes this is not a sentence; only the "$" is
                    // skipped, so a unit further on is still found.
                    if (n >= 256) { ++pos; continue; }
                    break;
                }
                size_t len = static_cast<size_t>(static_cast<const uint8_t*>(lf) - p) + 1;
                std::string_view line(reinterpret_cast<const char*>(p), len);
                // A '$' in noise must not swallow the sentence that follows it.
                size_t next = line.find('$', 1);
                // A line that fails as a sentence but holds another "$" is cut there: in
                // "$xx$PGRMI..." the parse starts again at the second one. The announcement reply
                // is exempt because it is recognised as a whole text.
                if (next != std::string_view::npos && !wire::SentenceBody(line) && line != AnnounceReply) {
                    pos += next;
                    continue;
                }
                OnLine(line);
                pos += len;
            } else if (p[0] == kDle) {
                wire::GarminScan s = wire::ScanGarmin(p, n);
                if (s.kind == wire::GarminScan::NeedMore) break;
                // Moved on before the packet is handled, for a bad one as well; otherwise the loop
                // would meet it again.
                pos += s.consumed;
                if (s.kind == wire::GarminScan::Valid) OnPacket(s.id, s.data);
                else Record(Event::BadUnit);
            } else if (p[0] == 0xFF) {
                wire::RockwellScan s = wire::ScanRockwell(p, n);
                if (s.kind == wire::RockwellScan::NeedMore) break;
                pos += s.consumed;
                // One skipped byte is a stray 0xFF and taken for noise; only a longer piece is
                // counted as a bad unit.
                if (s.kind == wire::RockwellScan::Valid) OnMessage(s.id, s.message);
                else if (s.consumed > 1) Record(Event::BadUnit);
            } else if (device == DeviceKetavo && p[0] == static_cast<uint8_t>(letters2[0])) {
                size_t k = std::min(n, letters2.size());
                // Compares as much as has arrived. A difference skips one byte, and a match that
                // is too short waits for the rest.
                if (std::memcmp(p, letters2.data(), k) != 0) { ++pos; continue; }
                if (k < letters2.size()) break;
                pos += letters2.size();
                Record(Event::AnnounceEcho);
            } else {
                ++pos;  // noise between units
            }
        }
        // Handlers do not touch `rx`, so the parsed part can be dropped in one go here.
        rx.erase(rx.begin(), rx.begin() + static_cast<long>(pos));
    }

    void OnLine(std::string_view line) {
        // Compared before the checksum test, so that it is not counted as a bad unit. Receivers
        // that do not announce themselves ignore it.
        if (line == AnnounceReply) {
            if (device == DeviceOmbrix || device == DeviceKetavo) Record(Event::AnnounceReply);
            return;
        }
        std::optional<std::string_view> body = wire::SentenceBody(line);
        if (!body) {
            Record(Event::BadUnit);
            return;
        }
        std::vector<std::string_view> f = wire::Fields(*body);
        // Each start-up sentence counts only for the receiver it belongs to; another device's is
        // ignored without an event.
        if (f[0] == "PRWIINIT" && device == DeviceOmbrix) Record(Event::InitSentence);
        else if (f[0] == "PGRMI" && device == DeviceGarmin30) Record(Event::StartupPgrmi);
        else if (f[0] == "PTNLC" && f.size() >= 8 && f[1] == "WPI" && device == DeviceTrimble) OnTrimbleWaypoint(f);
    }

    void OnTrimbleWaypoint(const std::vector<std::string_view>& f) {
        // $PTNLC,WPI,001,VK1     ,4230.000,N,07130.000,W,1*hh
        std::optional<double> lat = wire::ParseNmeaCoordinate(f[4], f[5], 2);
        std::optional<double> lon = wire::ParseNmeaCoordinate(f[6], f[7], 3);
        if (!lat || !lon) {
            Record(Event::BadUnit);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mu);
            // Names come padded with blanks to a fixed width. Repeated ones are kept, in the order
            // of arrival.
            PushCapped(trimbleWaypoints, Waypoint{std::string(Trim(f[3])), *lat, *lon});
        }
        Record(Event::WaypointSentence);
        // The answer brings the next request, so the exchange goes on until the host stops
        // answering and Timers ends it.
        if (trimbleAsking) AskTrimble();
    }

    void AskTrimble() {
        char body[32];
        // Asks by number: 001, 002 and so on.
        std::snprintf(body, sizeof body, "PTNLA,WPI,%03d", trimbleNext++);
        QueueSentence(body);
        trimbleDeadline = Clock::now() + kTrimbleAnswerWait;
    }

    void OnMessage(uint16_t id, const std::vector<uint8_t>& message) {
        // The length is tested along with the id, so a message of another size is ignored.
        if (id == 201 && device == DeviceRockwell && message.size() == 72) Record(Event::StartupMessage201);
        else if (id == 1200 && device == DeviceKetavo && message.size() == 54) Record(Event::InitMessage1200);
    }

    // Handles a packet with a good checksum. A Trimble reacts only to the start of an upload. For
    // the GPS 45 an acknowledgement drives a running download, and what else arrives is
    // acknowledged first and then carried out.
    void OnPacket(uint8_t id, const std::vector<uint8_t>& data) {
        Record(Event::GarminPacket);
        garminQuietUntil = Clock::now() + kGarminQuiet;
        if (device == DeviceTrimble) {
            // A host opens a waypoint upload with a records packet; the Trimble
            // then asks for each waypoint in turn.
            if (id == PidRecords && !trimbleAsking) {
                trimbleAsking = true;
                AskTrimble();
            }
            return;
        }
        if (device != DeviceGarmin45) return;
        // Handled before QueueAck: answering an acknowledgement with another would never end.
        if (id == PidAck || id == PidNak) {
            if (id == PidAck) Record(Event::GarminAck);
            // One that nobody waits for must not move the download on, or a packet would be
            // skipped.
            if (!awaitingAck) return;
            awaitingAck = false;
            resends = 0;
            // After a negative acknowledgement the index stays, so the same packet goes out again.
            if (id == PidAck) ++downloadNext;
            SendDownloadPacket();
            return;
        }
        // Sent for an unknown id as well, so that a host is not left waiting.
        QueueAck(id);
        switch (id) {
        case PidProductRequest: {
            Record(Event::ProductRequest);
            // Product id, software version times 100, then the description.
            static constexpr char kDescription[] = "GPS 45 Software Version 2.50";
            std::vector<uint8_t> d = {41, 0, 250, 0};
            // The size counts the closing zero, which goes out with the text.
            d.insert(d.end(), kDescription, kDescription + sizeof kDescription);
            out.push_back(GarminUnit(PidProductData, d));
            break;
        }
        case PidCommand:
            if (data.size() >= 2) StartDownload(ReadWord(data.data()));
            break;
        case PidRecords:
            // A new upload drops what an unfinished one had left behind.
            incomingWaypoints.clear();
            incomingRoutes.clear();
            break;
        case PidWaypoint:
            // The least a record needs: six bytes of name and two coordinates of four. The comment
            // may be missing.
            if (data.size() >= 14) {
                PushCapped(incomingWaypoints, ReadRecord(data));
                Record(Event::WaypointUploaded);
            } else {
                Record(Event::BadUnit);
            }
            break;
        case PidRouteHeader: {
            Route r;
            r.number = data.empty() ? 0 : data[0];
            if (data.size() > 1) {
                std::string_view c(reinterpret_cast<const char*>(data.data() + 1),
                                   std::min<size_t>(20, data.size() - 1));
                c = c.substr(0, c.find('\0'));
                r.comment = std::string(Trim(c));
            }
            PushCapped(incomingRoutes, r);
            break;
        }
        case PidRouteWaypoint:
            if (data.size() >= 14) {
                // A point without a header before it still needs a route to go into.
                if (incomingRoutes.empty()) incomingRoutes.push_back(Route{});
                PushCapped(incomingRoutes.back().points, ReadRecord(data));
                Record(Event::RouteUploaded);
            } else {
                Record(Event::BadUnit);
            }
            break;
        case PidXferComplete:
            // Nothing is stored before this packet; an upload that breaks off leaves the stored
            // lists unchanged.
            CommitUpload(data.size() >= 2 ? ReadWord(data.data()) : 0);
            break;
        default:
            break;
        }
    }

    // The caller has checked for at least 14 bytes. Name and comment end at a zero byte or at
    // their full width and lose the blanks around them.
    static Waypoint ReadRecord(const std::vector<uint8_t>& d) {
        // D100: identifier[6], latitude and longitude in semicircles, unused, comment[40]
        Waypoint w;
        std::string_view ident(reinterpret_cast<const char*>(d.data()), 6);
        ident = ident.substr(0, ident.find('\0'));
        w.name = std::string(Trim(ident));
        w.latitude = wire::SemicirclesToDegrees(static_cast<int32_t>(wire::GetLe32(&d[6])));
        w.longitude = wire::SemicirclesToDegrees(static_cast<int32_t>(wire::GetLe32(&d[10])));
        // 6 bytes of name, 4 + 4 of coordinates and 4 unused put the comment at byte 18.
        if (d.size() > 18) {
            std::string_view comment(reinterpret_cast<const char*>(d.data() + 18), std::min<size_t>(40, d.size() - 18));
            comment = comment.substr(0, comment.find('\0'));
            w.comment = std::string(Trim(comment));
        }
        return w;
    }

    static std::vector<uint8_t> MakeRecord(const Waypoint& w) {
        // 6 + 4 + 4 + 4 + 40 bytes. Filled with blanks first, so that a short comment is padded to
        // its width.
        std::vector<uint8_t> d(58, ' ');
        std::string name = Upper6(w.name);
        for (size_t i = 0; i < 6; ++i) d[i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
        wire::PutLe32(&d[6], static_cast<uint32_t>(wire::DegreesToSemicircles(w.latitude)));
        wire::PutLe32(&d[10], static_cast<uint32_t>(wire::DegreesToSemicircles(w.longitude)));
        wire::PutLe32(&d[14], 0);
        for (size_t i = 0; i < 40 && i < w.comment.size(); ++i) d[18 + i] = static_cast<uint8_t>(w.comment[i]);
        return d;
    }

    // Merges the upload into the stored lists under one lock, so a caller does not see half of it.
    // Within one upload a later waypoint of the same name wins.
    void CommitUpload(uint16_t command) {
        // Hosts close a route upload with either command code, so what arrived
        // decides what is stored.
        {
            std::lock_guard<std::mutex> lock(mu);
            for (Route& r : incomingRoutes) {
                // A route replaces the one of the same number.
                auto same = std::find_if(routes.begin(), routes.end(),
                                         [&](const Route& x) { return x.number == r.number; });
                if (same != routes.end()) *same = r;
                else routes.push_back(r);
            }
            for (Waypoint& w : incomingWaypoints) {
                // The receiver's memory is keyed by identifier.
                auto same = std::find_if(waypoints.begin(), waypoints.end(),
                                         [&](const Waypoint& x) { return x.name == w.name; });
                if (same != waypoints.end()) *same = w;
                else waypoints.push_back(w);
            }
        }
        char text[64];
        std::snprintf(text, sizeof text, "upload of %zu waypoints and %zu routes ended (code %u)",
                      incomingWaypoints.size(), incomingRoutes.size(), command);
        Note(text);
        incomingWaypoints.clear();
        incomingRoutes.clear();
        // Recorded last, so that a caller woken by this event finds the new lists in place.
        Record(Event::UploadComplete);
    }

    // Prepares the whole transfer and sends its first packet; the others follow one by one as they
    // are acknowledged. A transfer still under way is dropped.
    void StartDownload(uint16_t command) {
        download.clear();
        downloadNext = 0;
        awaitingAck = false;
        resends = 0;
        std::vector<Waypoint> wps;
        std::vector<Route> rts;
        {
            // Works on copies, so SetWaypoints or SetRoutes during a transfer does not change what
            // is being sent.
            std::lock_guard<std::mutex> lock(mu);
            wps = waypoints;
            rts = routes;
        }
        std::vector<std::pair<std::vector<uint8_t>, uint8_t>> body;
        if (command == CmdTransferWaypoints) {
            Record(Event::WaypointsRequested);
            for (const Waypoint& w : wps) body.emplace_back(MakeRecord(w), PidWaypoint);
        } else if (command == CmdTransferRoutes) {
            Record(Event::RoutesRequested);
            for (const Route& r : rts) {
                // D201 header: number and a 20-character comment
                std::vector<uint8_t> h(21, 0);
                h[0] = static_cast<uint8_t>(r.number);
                for (size_t i = 0; i < 20 && i < r.comment.size(); ++i) h[1 + i] = static_cast<uint8_t>(r.comment[i]);
                body.emplace_back(h, PidRouteHeader);
                for (const Waypoint& w : r.points) body.emplace_back(MakeRecord(w), PidRouteWaypoint);
            }
        } else {
            return;  // other commands are acknowledged and otherwise ignored
        }
        // Counts the packets between the opening and the closing one. Three waypoints give 3 in a
        // transfer of five packets; a route of three points gives 4, as its header counts too.
        auto count = static_cast<uint16_t>(body.size());
        download.emplace_back(std::vector<uint8_t>{static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)}, PidRecords);
        for (auto& b : body) download.push_back(std::move(b));
        download.emplace_back(std::vector<uint8_t>{static_cast<uint8_t>(command), 0}, PidXferComplete);
        SendDownloadPacket();
    }

    void SendDownloadPacket() {
        // Reached when the last packet has been acknowledged, and then there is nothing more to
        // send.
        if (downloadNext >= download.size()) {
            download.clear();
            downloadNext = 0;
            return;
        }
        const auto& [data, id] = download[downloadNext];
        OutUnit u = GarminUnit(id, data);
        // Makes UnitFinished start the wait for an acknowledgement when this packet has left.
        u.garminData = true;
        out.push_back(std::move(u));
    }

    // Runs what depends on time alone: the resending of a download packet, the end of the
    // Trimble's requests and the release of delayed messages.
    void Timers(Clock::time_point now) {
        if (awaitingAck && now >= ackDeadline) {
            awaitingAck = false;
            // The counter goes back to zero with each answer, so the limit applies to one packet
            // and not to the transfer.
            if (++resends > 3) {
                Note("download given up: no acknowledgement");
                download.clear();
                downloadNext = 0;
                resends = 0;
            } else {
                SendDownloadPacket();
            }
        }
        if (trimbleAsking && now >= trimbleDeadline) {
            trimbleAsking = false;  // no answer: the host has nothing more to send
            trimbleNext = 1;
            Note("waypoint requests ended");
        }
        // The index stays after an erase, because the next entry has moved into its place.
        for (size_t i = 0; i < delayed.size();) {
            if (delayed[i].first <= now) {
                out.push_back(std::move(delayed[i].second));
                delayed.erase(delayed.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }

    // --- the line ----------------------------------------------------------

    // The idle line: raw, at our rate, so that a host that never sets the line
    // (a terminal program, cat) still hears us. Parity is left off: a pty
    // drops the parity enable, and the kernel then refuses a host's request for
    // the parity the line already shows as "not applied" (EINVAL).
    void ApplyOwnLine() {
        termios t{};
        if (tcgetattr(masterFd, &t) != 0) return;
        // Raw mode also turns echo off. With it on, the terminal would send our own reports back
        // to us as if the host had written them.
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(CSTOPB | PARENB | PARODD);
        if (own.stopBits == 2) t.c_cflag |= CSTOPB;
        cfsetispeed(&t, SpeedCode(own.baud));
        cfsetospeed(&t, SpeedCode(own.baud));
        tcsetattr(masterFd, TCSANOW, &t);
    }

    // Reading the settings through the master shows what the host has set on its side. The result
    // decides whether the two ends understand each other.
    void ReadLine() {
        termios t{};
        if (tcgetattr(masterFd, &t) != 0) return;
        Line line;
        line.baud = SpeedValue(cfgetospeed(&t));
        line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
        line.parity = (t.c_cflag & PARODD) ? 'O' : ((t.c_cflag & PARENB) ? 'E' : 'N');
        switch (t.c_cflag & CSIZE) {
        case CS5: line.dataBits = 5; break;
        case CS6: line.dataBits = 6; break;
        case CS7: line.dataBits = 7; break;
        default: line.dataBits = 8; break;
        }
        bool differs = !Accepts(device, own, line);
        {
            std::lock_guard<std::mutex> lock(mu);
            peerLine = line;
        }
        // Acts on a change only. `mismatch` starts out false, so a host that comes with the right
        // settings causes no LineMatch event; that one follows a mismatch.
        if (differs != mismatch) {
            mismatch = differs;
            rx.clear();  // what was heard on the old settings is of no use
            char text[64];
            std::snprintf(text, sizeof text, "far side at %u baud, %u stop, parity %c", line.baud,
                          line.stopBits, line.parity);
            Note(text);
            Record(differs ? Event::LineMismatch : Event::LineMatch);
        }
    }

    // Drops what was queued or half received, so the next host does not get the rest of an old
    // conversation. The time and the track go on, as does what was recorded for callers.
    void Disconnected() {
        connected = false;
        out.clear();
        chunkDue = Clock::time_point{};
        delayed.clear();
        download.clear();
        awaitingAck = false;
        trimbleAsking = false;
        rx.clear();
        incoming.clear();
        // Undoes the settings the host left on the terminal.
        ApplyOwnLine();
        mismatch = false;
        Record(Event::PeerDisconnected);
    }

    // Closing the master gives the host a hang-up, as if the cable were pulled. The descriptor
    // stays at -1 and Run idles until Stop; no host can connect again before a new start.
    void HangUpNow() {
        if (masterFd >= 0) ::close(masterFd);
        masterFd = -1;
        connected = false;
        out.clear();
        delayed.clear();
        chunkDue = Clock::time_point{};
        Record(Event::HungUp);
    }

    void Run() {
        // A fresh receiver on every start.
        rng = options.seed ? options.seed : 1;
        trackLat = options.latitude;
        trackLon = options.longitude;
        tick = 0;
        timeIndex = -1;
        replayIndex = 0;
        connected = announced = mismatch = wasQuiet = awaitingAck = trimbleAsking = false;
        out.clear();
        delayed.clear();
        incoming.clear();
        rx.clear();
        download.clear();
        downloadNext = 0;
        chunkDue = Clock::time_point{};
        lineFree = inNext = Clock::now();
        // The order within a pass matters: first the line state, then what was heard, then faults,
        // timers and the report, and the writing last, so that an answer can leave in the same
        // pass.
        while (!stopFlag.load()) {
            if (masterFd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            Clock::time_point now = Clock::now();
            // 20 ms at most, so that Stop and requests from other threads, which do not wake the
            // poll, are noticed soon.
            Clock::time_point wake = now + std::chrono::milliseconds(20);
            if (connected) {
                wake = std::min(wake, nextTick);
                if (!out.empty())
                    wake = std::min(wake, !options.pace ? now
                                          : chunkDue != Clock::time_point{} ? chunkDue
                                                                             : std::max(lineFree, now));
                // Bytes waiting for their time on the line need a wake-up as well, since no new
                // input may follow them.
                if (!incoming.empty()) wake = std::min(wake, std::max(inNext, now));
            }
            int timeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count());
            // Not reading while enough waits: the terminal's buffer then holds
            // the host back. A hang-up is reported all the same.
            pollfd p{masterFd, static_cast<short>(incoming.size() < kIncomingLimit ? POLLIN : 0), 0};
            ::poll(&p, 1, std::clamp(timeout, 0, 20));
            // Read again because the poll may have waited.
            now = Clock::now();

            // The master shows a hang-up while no host has the terminal open, so its absence means
            // that one has arrived.
            bool hup = (p.revents & (POLLHUP | POLLERR)) != 0;
            if (hup && connected) Disconnected();
            if (!hup && !connected) {
                connected = true;
                connectedAt = now;
                announced = false;
                // The first report waits until the host has had its moment to set the line.
                nextTick = now + kSettle;
                lineFree = now;
                Record(Event::PeerConnected);
            }
            if (!connected) {
                // A closed slave keeps the master readable with a hang-up; wait
                // for the next host without spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            // A host applies its settings just after it opens the line; until
            // the settling time is over only what it sends is judged by them.
            if (now >= connectedAt + kSettle || (p.revents & POLLIN)) ReadLine();
            if (p.revents & POLLIN) {
                uint8_t buffer[1024];
                // Reads until the terminal is empty or enough is waiting. The descriptor does not
                // block, so an empty terminal ends the loop with an error instead of stalling the
                // thread.
                while (incoming.size() < kIncomingLimit) {
                    ssize_t r = ::read(masterFd, buffer, sizeof buffer);
                    if (r <= 0) break;
                    Arrive(buffer, static_cast<size_t>(r), now);
                }
            }
            Release(now);

            bool quiet;
            int noise;
            std::deque<std::vector<uint8_t>> raw;
            bool hangUp;
            {
                // Takes the requests over in one short lock and carries them out afterwards, since
                // recording an event needs the same lock. Requests made with no host connected
                // stay until this point is reached.
                std::lock_guard<std::mutex> lock(mu);
                quiet = silent;
                noise = noiseToSend;
                noiseToSend = 0;
                raw.swap(rawToSend);
                hangUp = hangUpRequested;
                hangUpRequested = false;
            }
            if (hangUp) {
                HangUpNow();
                continue;
            }
            // A silent receiver still hears and records, as that was done above; what it would
            // have answered is thrown away here.
            if (quiet) {
                if (!wasQuiet) Record(Event::Silenced);
                wasQuiet = true;
                out.clear();
                chunkDue = Clock::time_point{};
                delayed.clear();
                // Keeps the time of the next report from falling behind, so the silence is not
                // followed by reports that were missed.
                nextTick = std::max(nextTick, now);
                continue;
            }
            wasQuiet = false;
            for (auto& bytes : raw) {
                OutUnit u;
                u.bytes = std::move(bytes);
                u.name = "raw";
                out.push_back(std::move(u));
            }
            if (noise > 0) QueueNoise(noise);
            Timers(now);
            // A streaming receiver starts its next report as the last one ends.
            if (options.stream && out.empty() && delayed.empty()) nextTick = std::min(nextTick, now);
            if (now >= nextTick) {
                Tick(now);
                auto period = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(options.periodSeconds));
                // Added to the planned time and not to the present, so that small delays do not
                // add up.
                nextTick += period;
                if (nextTick < now) nextTick = now + period;  // no burst after a stall
            }
            Flush(Clock::now());
        }
    }

    // `count` is the number of noise bytes; the closing CR LF comes on top of it.
    void QueueNoise(int count) {
        // Bytes that cannot open a unit, closed by CR LF on text receivers, so
        // that they spoil at most the unit they land in front of.
        OutUnit u;
        u.name = "noise";
        while (static_cast<int>(u.bytes.size()) < count) {
            auto b = static_cast<uint8_t>(Random() & 0xFF);
            // Bytes that the protocols use to open a unit or end a line are drawn again and do not
            // count.
            if (b == '$' || b == kDle || b == 0xFF || b == '\r' || b == '\n') continue;
            u.bytes.push_back(b);
        }
        if (device != DeviceKetavo && device != DeviceRockwell) {
            u.bytes.push_back('\r');
            u.bytes.push_back('\n');
        }
        out.push_back(std::move(u));
    }

    // Reads the whole capture and decides how to replay it. Text is cut into bursts, one for a
    // report period; anything else is kept as bytes.
    bool LoadReplay(std::string* error) {
        std::ifstream in(options.replayPath, std::ios::binary);
        if (!in) {
            if (error) *error = "cannot open " + options.replayPath;
            return false;
        }
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t printable = 0;
        for (unsigned char c : all) printable += (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
        // Text means that at least 95 of 100 bytes are printable or line breaks and tabs, and that
        // there is a "$". A few damaged bytes therefore do not turn a sentence log into a binary
        // one.
        bool text = !all.empty() && printable * 100 >= all.size() * 95 && all.find('$') != std::string::npos;
        if (!text) {
            replayBinary.assign(all.begin(), all.end());
            if (replayBinary.empty() && error) *error = "empty capture " + options.replayPath;
            return !replayBinary.empty();
        }
        // One burst for each time the first sentence of the capture comes round.
        std::string key;
        std::string cycle;
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? all.size() : end + 1;
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            std::string type = line.substr(0, std::min<size_t>(line.find(','), line.size()));
            // With RMC, GGA, GSA, RMC, GGA in the file the key is "$GPRMC", and the second RMC
            // closes the first burst: the result is one burst of three sentences and one of two.
            if (key.empty()) key = type;
            else if (type == key && !cycle.empty()) {
                replayCycles.push_back(cycle);
                cycle.clear();
            }
            cycle += line;
            // Line ends are made uniform, whatever the capture used.
            cycle += "\r\n";
        }
        // The last burst has no following key to close it.
        if (!cycle.empty()) replayCycles.push_back(cycle);
        if (replayCycles.empty()) {
            if (error) *error = "no sentences in " + options.replayPath;
            return false;
        }
        return true;
    }
};

// ---------------------------------------------------------------------------

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>()) {
    // Moved first; the defaults below read the stored options because the parameter is empty from
    // here on.
    impl_->options = std::move(options);
    impl_->waypoints = DefaultWaypoints(impl_->options.latitude, impl_->options.longitude);
    impl_->routes = DefaultRoutes(impl_->options.latitude, impl_->options.longitude);
}

// The thread uses Impl, so it must have ended before that is destroyed.
Simulator::~Simulator() { Stop(); }

// Checks the options, opens the terminal and starts the thread, in that order, so that a bad
// option leaves nothing open. On a running simulator it does nothing and reports success.
bool Simulator::Start(std::string* error) {
    Impl& s = *impl_;
    if (s.running) return true;
    const DeviceInfo* row = FindDevice(s.options.device);
    // The single way out after something has been opened: it closes the terminal and the
    // transcript, so a later Start begins afresh.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (s.masterFd >= 0) ::close(s.masterFd);
        s.masterFd = -1;
        if (s.transcript) std::fclose(s.transcript);
        s.transcript = nullptr;
        return false;
    };
    if (!row) return fail("device must be 0 to " + std::to_string(kDeviceCount - 1));
    s.device = s.options.device;
    std::string settings = s.options.settings.empty() ? std::string(row->defaultSettings) : s.options.settings;
    std::optional<Line> line = SimulatedLine(s.device, settings);
    if (!line) return fail("line settings not understood: " + settings);
    s.own = *line;
    // Negated so that a NaN is refused as well.
    if (!(s.options.periodSeconds >= 0.05 && s.options.periodSeconds <= 3600)) return fail("period out of range");
    if (s.options.fixMode < 1 || s.options.fixMode > 3) return fail("fix mode must be 1 to 3");
    if (!(std::fabs(s.options.latitude) < 90 && std::fabs(s.options.longitude) <= 180))
        return fail("start position out of range");
    if (s.options.startUtc == 0) {
        // Remembered separately, because the next line replaces the zero that stood for "now".
        s.timeFromWallClock = true;
        s.options.startUtc = static_cast<int64_t>(std::time(nullptr));
    }

    if (!s.options.waypointsPath.empty()) {
        std::vector<Waypoint> wps;
        std::vector<Route> rts;
        std::string why;
        if (!LoadWaypointFile(s.options.waypointsPath, &wps, &rts, &why)) return fail(why);
        std::lock_guard<std::mutex> lock(s.mu);
        s.waypoints = std::move(wps);
        s.routes = std::move(rts);
    }
    // LoadReplay has set the message itself, and nothing is open yet that would need closing.
    if (!s.options.replayPath.empty() && !s.LoadReplay(error)) return false;
    if (!s.options.transcriptPath.empty()) {
        s.transcript = std::fopen(s.options.transcriptPath.c_str(), "w");
        if (!s.transcript) return fail("cannot write " + s.options.transcriptPath);
    }

    // Not blocking, so that a host that does not read cannot stall the thread; and not to become
    // the controlling terminal of this process.
    s.masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s.masterFd < 0) return fail(std::string("posix_openpt: ") + std::strerror(errno));
    if (::grantpt(s.masterFd) != 0 || ::unlockpt(s.masterFd) != 0)
        return fail(std::string("grantpt/unlockpt: ") + std::strerror(errno));
    char name[128];
    if (::ptsname_r(s.masterFd, name, sizeof name) != 0) return fail("ptsname failed");
    s.slavePath = name;
    s.ApplyOwnLine();
    // Open and close the slave once: from then on the master reports a hang-up
    // until a host opens it, which is how we see a host arrive and leave.
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) return fail(std::string("open ") + name + ": " + std::strerror(errno));
    ::close(slave);
    // A symbolic link cannot be made over an existing name, so whatever stands at this path is
    // removed first.
    if (!s.options.linkPath.empty()) {
        ::unlink(s.options.linkPath.c_str());
        if (::symlink(name, s.options.linkPath.c_str()) != 0)
            return fail("cannot link " + s.options.linkPath + ": " + std::strerror(errno));
    }
    // Set before the first note, whose time is measured from it.
    s.started = Clock::now();
    s.Note("simulating " + std::string(row->name) + " on " + s.slavePath + " at " + settings);
    // Cleared before the thread exists; left set from an earlier Stop, it would end the loop at
    // once.
    s.stopFlag = false;
    s.running = true;
    s.thread = std::thread([&s] { s.Run(); });
    return true;
}

// Joins before it closes, so that the thread does not use a closed descriptor or file. The
// recordings and stored lists remain readable. A second call returns at once.
void Simulator::Stop() {
    Impl& s = *impl_;
    if (!s.running) return;
    s.stopFlag = true;
    if (s.thread.joinable()) s.thread.join();
    s.running = false;
    // Already -1 if a hang-up was simulated, as the thread closed it then.
    if (s.masterFd >= 0) ::close(s.masterFd);
    s.masterFd = -1;
    if (!s.options.linkPath.empty()) ::unlink(s.options.linkPath.c_str());
    if (s.transcript) std::fclose(s.transcript);
    s.transcript = nullptr;
}

bool Simulator::Running() const { return impl_->running; }
std::string Simulator::SlavePath() const { return impl_->slavePath; }
const Options& Simulator::GetOptions() const { return impl_->options; }

// Before a start the line is worked out from the options in the same way as Start does it;
// settings that do not parse give a default Line.
Line Simulator::OwnLine() const {
    if (impl_->running) return impl_->own;
    return SimulatedLine(impl_->options.device, impl_->options.settings).value_or(Line{});
}

std::optional<Line> Simulator::PeerLine() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->peerLine;
}

// Returns a copy made under the lock, since the thread may be adding to the original. The same
// holds for the other lists below.
std::vector<uint8_t> Simulator::ReceivedBytes() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->received;
}

std::vector<uint8_t> Simulator::SentBytes() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->sent;
}

std::vector<Fix> Simulator::SentFixes() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->fixes;
}

std::vector<Waypoint> Simulator::Waypoints() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->waypoints;
}

std::vector<Route> Simulator::Routes() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->routes;
}

// Takes effect with the next download a host asks for.
void Simulator::SetWaypoints(std::vector<Waypoint> waypoints) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->waypoints = std::move(waypoints);
}

void Simulator::SetRoutes(std::vector<Route> routes) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->routes = std::move(routes);
}

std::vector<Waypoint> Simulator::TrimbleWaypoints() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->trimbleWaypoints;
}

int Simulator::Count(Event event) const {
    auto i = static_cast<size_t>(event);
    // Guards the array against a number cast to Event, and against kCount itself.
    if (i >= static_cast<size_t>(Event::kCount)) return 0;
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->counts[i];
}

std::vector<EventRecord> Simulator::Events() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->events;
}

// Counts from the construction of the simulator and not from this call: if the event has already
// happened often enough it returns true at once. To wait for a further one, pass the present count
// plus one. False means that the time ran out.
bool Simulator::WaitFor(Event event, int count, std::chrono::milliseconds timeout) const {
    auto i = static_cast<size_t>(event);
    if (i >= static_cast<size_t>(Event::kCount)) return false;
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->counts[i] >= count; });
}

// Waits on the recorded list, which stops growing at its limit, so a count above that would run
// into the timeout.
bool Simulator::WaitForFixes(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->fixes.size() >= count; });
}

// Leaves a request for the thread, which takes it up in a later pass with a host connected.
// Checksum and noise counts add up over several calls; silence and hang-up do not use `count`.
void Simulator::InjectFault(Fault fault, int count) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    switch (fault) {
    case Fault::BadChecksum: impl_->badChecksumsToSend += std::max(0, count); break;
    // Bounded, because the thread builds the noise as a single unit in memory.
    case Fault::Noise: impl_->noiseToSend += std::clamp(count, 0, 65536); break;
    case Fault::Silence: impl_->silent = true; break;
    case Fault::HangUp: impl_->hangUpRequested = true; break;
    }
}

void Simulator::Resume() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->silent = false;
}

// Sent unchanged and in the order of the calls, paced and garbled like other units. During a
// silence the bytes are dropped.
void Simulator::SendRaw(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->rawToSend.push_back(std::move(bytes));
}

}  // namespace vexa::sim
