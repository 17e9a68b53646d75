#pragma once
// A receiver of any type of the device table, played on the master side of a
// pseudo-terminal. The host under test opens SlavePath() as its serial port.
//
// Thread contract: one internal thread, started by Start() and joined by
// Stop(), owns the pseudo-terminal and does all reading and writing. Every
// public member may be called from any thread at any time, including while
// that thread runs; the accessors return copies taken under an internal lock,
// so a caller never sees a half-updated list. Start() and Stop() must not be
// called concurrently with each other. The destructor stops the thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::sim {

using Clock = std::chrono::steady_clock;

// Line settings as the simulated receiver understands them. A pseudo-terminal
// on Linux keeps the baud rate, CSTOPB and PARODD that the far side applies but
// forces 8 data bits and no parity enable, so only baud, stop bits and odd
// parity can be compared; data bits and even parity are taken on trust.
struct Line {
    uint32_t baud = 4800;
    uint8_t dataBits = 8;
    char parity = 'N';   // 'N', 'O', 'E', 'M' or 'S'
    uint8_t stopBits = 1;  // 1 or 2
    bool operator==(const Line&) const = default;
};

// "4800,8,N,1" (blanks around the fields allowed); nothing on a text that is not
// a line setting.
std::optional<Line> ParseLine(std::string_view text);

// The line a simulated receiver runs at for `settings`, or for the row's
// default when they are empty: a receiver always has a speed, so "auto" (the
// host seeks the speed) stands for 9600 here, for a type whose speed is sought.
std::optional<Line> SimulatedLine(int device, std::string_view settings);

// One satellite of the sky the multi-GNSS receiver (type 8) reports: its
// "$GPGSV", "$GLGSV" and "$GAGSV" list them all, and the "$GNGSA" of each
// constellation lists the used ones. The sky stands still.
struct Satellite {
    char talker;       // 'P' GPS, 'L' GLONASS, 'A' Galileo: the GSV talker's second letter
    int systemId;      // as the GSA's last field numbers the constellation: 1, 2, 3
    int prn;           // as the sentences number it (GLONASS 65 and up)
    int elevation;     // degrees
    int azimuth;       // degrees
    int snr;           // dB-Hz
    bool used;         // in the solution
};
std::span<const Satellite> MultiGnssSky();

// The dilutions of precision every "$GNGSA" of type 8 reports.
inline constexpr double kMultiGnssPdop = 1.8, kMultiGnssHdop = 1.0, kMultiGnssVdop = 1.5;

// One position report as sent on the line: recorded once its position went
// out intact (good checksum, matching line settings). A replayed capture gives
// one for each burst with an intact "$GPRMC" (fixMode 3 for status A, else 1;
// no altitude).
struct Fix {
    // Decimal degrees, north and east positive: what the sentence's text or the
    // binary message's value stands for (radians turned into degrees with the
    // double-precision pi).
    double latitude = 0;
    double longitude = 0;
    double altitudeMetres = 0;
    double speedKnots = 0;
    double courseDegrees = 0;
    int fixMode = 3;           // 1 none, 2 two-dimensional, 3 three-dimensional
    char time[7] = {};         // hhmmss, UTC
    int hundredths = 0;        // of the second: type 8 sends hhmmss.ss
    int satellitesUsed = 0;    // what its "$GNGGA" counts (type 8), else 0
    char date[7] = {};         // ddmmyy, UTC
    Clock::time_point sentAt{};  // when its last byte was written
};

struct Waypoint {
    std::string name;    // at most 6 characters on a Garmin
    double latitude = 0;
    double longitude = 0;
    std::string comment = {};  // at most 40 characters on a Garmin
};

struct Route {
    int number = 0;          // 0 to 255 on the wire
    std::string comment;     // at most 20 characters
    std::vector<Waypoint> points;
};

// What the simulator heard (or did) that a test may want to count and time.
enum class Event : int {
    AnnounceSent,          // AnnounceWord1 (and AnnounceWord2 for type 1) went out
    AnnounceReply,         // the 18-byte answer to AnnounceWord1 arrived
    AnnounceEcho,          // the six letters of AnnounceWord2 arrived (type 1)
    InitSentence,          // "$PRWIINIT" arrived (type 0)
    InitMessage1200,       // Rockwell message 1200 arrived (type 1)
    StartupMessage201,     // Rockwell message 201 arrived (type 4)
    StartupPgrmi,          // "$PGRMI" arrived (type 2)
    WaypointSentence,      // a "$PTNLC,WPI" sentence arrived (type 5)
    WaypointRequestSent,   // a "$PTNLA" went out (type 5)
    GarminPacket,          // any valid Garmin packet arrived
    GarminAck,             // an acknowledgement packet arrived
    ProductRequest,        // packet 254 arrived and was answered
    WaypointsRequested,    // command 7 arrived; a download started
    RoutesRequested,       // command 4 arrived; a download started
    DownloadComplete,      // the transfer complete packet of a download went out
    WaypointUploaded,      // a waypoint record (35) arrived and was stored
    RouteUploaded,         // a route waypoint (30) arrived and was stored
    UploadComplete,        // a transfer complete packet (12) of an upload arrived
    BadUnit,               // a sentence, packet or message failed its check
    LineMismatch,          // the far side applied other line settings than ours
    LineMatch,             // ... and then ours again
    PeerConnected,         // the slave side was opened
    PeerDisconnected,      // the slave side was closed
    HungUp,                // the simulator hung up (fault)
    Silenced,              // a silence fault took hold: nothing goes out after this
    kCount
};
std::string_view EventName(Event event);

struct EventRecord {
    Event event{};
    Clock::time_point at{};
    uint64_t receivedBytes = 0;     // bytes heard before this event
    uint64_t unitsSent = 0;         // sentences, packets and messages sent so far
    uint64_t unitsSinceAnnounce = 0;  // units sent since the last announcement
    std::string lastUnitSent;       // e.g. "$GPRMC", "1002"; empty when none
};

// Faults the simulator injects on request.
enum class Fault : int {
    BadChecksum,  // the next `count` units carry a wrong checksum
    Noise,        // `count` bytes of noise go out in the next gap
    Silence,      // nothing goes out until Resume()
    HangUp,       // the master side is closed; the slave reads EIO/hang-up
};

struct Options {
    int device = 7;                     // row of the device table
    std::string settings;               // line settings; empty: the row's default
    double latitude = 42.5;             // start of the track
    double longitude = -71.5;
    double altitudeMetres = 120.0;
    double speedKnots = 12.0;
    double courseDegrees = 45.0;
    int fixMode = 3;                    // what "$GPGSA" and the binary messages report
    double periodSeconds = 1.0;         // one report a period (type 8: 0.1 is 10 Hz)
    int64_t startUtc = 0;               // seconds since 1970 of the first fix; 0: now
    bool pace = true;                   // 10 bits a character at the line rate, both ways
    bool stream = false;                // each report follows the last at once: the line never
                                        // pauses (the period still steps the reports' time)
    bool garbleOnMismatch = true;       // mangle both directions on other settings
    std::string replayPath;             // send this capture instead of the track
    std::string transcriptPath;         // write what was heard, hex and text
    std::string waypointsPath;          // waypoints and routes held (GPS 45)
    std::string linkPath;               // symlink to the slave path, made and removed
    uint32_t seed = 1;                  // noise and garbling are reproducible
};

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal and starts the thread. False, with the reason in
    // `error`, when the terminal or a file cannot be opened.
    bool Start(std::string* error = nullptr);
    void Stop();
    bool Running() const;

    // The path a host opens, e.g. "/dev/pts/7". Empty before Start().
    std::string SlavePath() const;
    const Options& GetOptions() const;
    Line OwnLine() const;
    // What the far side applied last, read back from the terminal.
    std::optional<Line> PeerLine() const;

    // Everything heard (after any garbling) and sent, in order. A run records
    // the first 16 MiB each way and the first 262144 fixes, events and
    // waypoints, so that its memory stays bounded; Count() goes on counting.
    std::vector<uint8_t> ReceivedBytes() const;
    std::vector<uint8_t> SentBytes() const;
    std::vector<Fix> SentFixes() const;
    // Waypoints and routes the simulated GPS 45 holds: a small default set from
    // construction, the file's once started, or what an upload left. An upload
    // replaces waypoints of the same name and routes of the same number.
    std::vector<Waypoint> Waypoints() const;
    std::vector<Route> Routes() const;
    void SetWaypoints(std::vector<Waypoint> waypoints);
    void SetRoutes(std::vector<Route> routes);
    // Waypoints received by "$PTNLC,WPI" (Trimble), in order.
    std::vector<Waypoint> TrimbleWaypoints() const;

    int Count(Event event) const;
    std::vector<EventRecord> Events() const;
    // Waits until `event` has happened `count` times in all, or `timeout` passed.
    bool WaitFor(Event event, int count, std::chrono::milliseconds timeout) const;
    bool WaitForFixes(size_t count, std::chrono::milliseconds timeout) const;

    void InjectFault(Fault fault, int count = 1);
    void Resume();                    // ends Silence
    // Queues raw bytes to go out as they stand, paced like everything else.
    void SendRaw(std::vector<uint8_t> bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Loads "name,lat,lon" lines and "route N comment" headers; see Simulator.cpp.
bool LoadWaypointFile(const std::string& path, std::vector<Waypoint>* waypoints,
                      std::vector<Route>* routes, std::string* error);

// Runs the simulator as a command: arguments after the program name. Prints
// the slave path and runs until SIGINT/SIGTERM. Returns the exit status.
// `program` is the name its usage and messages give, as it was run.
int RunSimulatorMain(int argc, char** argv, const char* program = "vexa-sim");

}  // namespace vexa::sim
