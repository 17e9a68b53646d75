// vexa decode: replays a receiver capture through the decoder and prints the
// receiver state each time a unit of input changes it.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "apps/vexa/FixLine.h"
#include "platform/Clock.h"
#include "platform/Decimal.h"
#include "protocols/Decoder.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"
#include "settings/EntryCheck.h"

namespace vexa::cli {
namespace {

constexpr const char* kHelp =
    "usage: vexa decode --device N --start LAT,LON [OPTIONS] [FILE|-]\n"
    "\n"
    "Replays a capture of what a receiver sent (FILE, or standard input when FILE is\n"
    "'-' or missing) through the decoder, as the serial worker would hand it over,\n"
    "and prints the receiver state after every unit of input that changed it.\n"
    "\n"
    "  --device N        receiver type, 0 to 8 (see below)\n"
    "  --start LAT,LON   start position in signed decimal degrees, north and east\n"
    "                    positive (42.5,-71.5); neither may be 0. Only positions in\n"
    "                    its quadrant are taken from NMEA sentences.\n"
    "  --json            one JSON object a line instead of tab-separated columns\n"
    "  --chunk BYTES     size of each simulated port read, 1 to 65536 (default 256)\n"
    "  --per-chunk       hand each read over whole and print at most once per read\n"
    "  --raw             feed the file unchanged; by default a line that begins with\n"
    "                    '#' and holds only printable text is a collector's comment\n"
    "                    and is skipped\n"
    "  --crlf            turn every bare LF into CR LF (captures that lost their CRs)\n"
    "  -h, --help        this text\n"
    "\n"
    "Columns: status, latitude, longitude, elevation (feet), speed (mph), heading\n"
    "(degrees), date, time. Status: 0 nothing valid, 1 data without a fix, 2 2-D fix,\n"
    "3 3-D fix. JSON keys: status, latitude, longitude, elevation, speed, heading,\n"
    "date, time.\n"
    "\n"
    "The decoder reports each unit it cuts from a read (a sentence, a Garmin packet,\n"
    "a binary message, an announcement line), and a line is printed after each unit\n"
    "that changed the state, so the read size changes nothing that is printed;\n"
    "--per-chunk prints at most once per read instead.\n"
    "Replies the decoder would send to the receiver are discarded.\n"
    "\n"
    "Receiver types:\n";

constexpr size_t kDefaultChunk = 256;
constexpr size_t kMaxChunk = 65536;
// A '#' line longer than this is not a collector's note; it is fed as data.
constexpr size_t kMaxCommentLength = 4096;

struct Options {
    int device = -1;
    double latitude = 0.0;
    double longitude = 0.0;
    bool haveStart = false;
    bool json = false;
    bool raw = false;
    bool crlf = false;
    bool perChunk = false;
    size_t chunk = kDefaultChunk;
    std::string file;  // empty or "-": standard input
};

void PrintHelp(std::FILE* out) {
    std::fputs(kHelp, out);
    for (int i = 0; i < kDeviceCount; ++i) {
        const DeviceInfo* row = FindDevice(i);
        std::fprintf(out, "  %d  %.*s\n", i, static_cast<int>(row->name.size()), row->name.data());
    }
    std::fprintf(out, "\nExample: vexa decode --device 7 --start 42.5,-71.5 samples/track-nmea.log\n");
}

constexpr OptionSpec kOptions[] = {
    {"--device", ValueKind::Number, 0, kDeviceCount - 1, "a receiver type from 0 to 8"},
    {"--start", ValueKind::Text},
    {"--chunk", ValueKind::Number, 1, static_cast<long>(kMaxChunk), "a size from 1 to 65536"},
    {"--json"},
    {"--raw"},
    {"--crlf"},
    {"--per-chunk"},
};

// Returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
    ParsedArgs args;
    const CommandLine line{"decode", kOptions, 1, "only one capture file, not also", PrintHelp};
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    options.device = static_cast<int>(args.Number("--device", -1));
    options.chunk = static_cast<size_t>(args.Number("--chunk", static_cast<long>(kDefaultChunk)));
    options.json = args.Has("--json");
    options.raw = args.Has("--raw");
    options.crlf = args.Has("--crlf");
    options.perChunk = args.Has("--per-chunk");
    if (!args.operands.empty()) options.file = args.operands[0];
    if (const std::optional<std::string> text = args.Text("--start")) {
        const std::string_view both = *text;
        const size_t comma = both.find(',');
        if (comma == std::string_view::npos) return BadValue("decode", "--start", both, "LAT,LON in decimal degrees");
        std::optional<double> lat = ParseWholeDecimal(both.substr(0, comma), Exponent::Refused);
        std::optional<double> lon = ParseWholeDecimal(both.substr(comma + 1), Exponent::Refused);
        if (!lat || !lon) return BadValue("decode", "--start", both, "LAT,LON in decimal degrees");
        if (!(*lat > -90.0 && *lat < 90.0) || !(*lon > -180.0 && *lon < 180.0))
            return UsageError("decode", "--start is outside -90..90, -180..180:", both);
        if (*lat == 0.0 || *lon == 0.0)
            return UsageError("decode", "--start needs a latitude and longitude other than 0:", both);
        options.latitude = *lat;
        options.longitude = *lon;
        options.haveStart = true;
    }
    if (options.device < 0) return UsageError("decode", "--device is required");
    if (!options.haveStart) return UsageError("decode", "--start is required");
    return -1;
}

// Takes what a capture holds apart from what the receiver sent: collectors'
// comment lines, and optionally restores the CR of bare LF line ends. Works a
// line at a time: the receiver's bytes go out as whole spans.
class CaptureFilter {
public:
    CaptureFilter(bool raw, bool crlf) : raw_(raw), crlf_(crlf) {}

    void Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& out) {
        size_t i = 0;
        while (i < count) {
            if (inComment_) {
                size_t j = i;
                while (j < count && bytes[j] != '\n' && IsCommentText(bytes[j]) &&
                       comment_.size() + (j - i) < kMaxCommentLength)
                    ++j;
                comment_.insert(comment_.end(), bytes + i, bytes + j);
                if (j == count) return;
                if (bytes[j] == '\n') {
                    inComment_ = false;
                    comment_.clear();
                    lineStart_ = true;
                    i = j + 1;
                } else {
                    // Binary data that happened to begin with '#': it was data.
                    inComment_ = false;
                    Emit(comment_.data(), comment_.size(), out);
                    comment_.clear();
                    i = j;
                }
                continue;
            }
            if (!raw_ && lineStart_ && bytes[i] == '#') {
                inComment_ = true;
                comment_.push_back('#');
                ++i;
                continue;
            }
            const void* lf = std::memchr(bytes + i, '\n', count - i);
            size_t end = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - bytes) + 1 : count;
            Emit(bytes + i, end - i, out);
            i = end;
        }
    }
    // A last '#' line without its LF is a comment all the same and is dropped.

private:
    static bool IsCommentText(uint8_t b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\r'; }

    // A span that holds at most one LF, as its last byte.
    void Emit(const uint8_t* bytes, size_t n, std::vector<uint8_t>& out) {
        if (n == 0) return;
        const bool endsLine = bytes[n - 1] == '\n';
        const int beforeLf = n >= 2 ? bytes[n - 2] : last_;
        if (crlf_ && endsLine && beforeLf != '\r') {
            out.insert(out.end(), bytes, bytes + n - 1);
            out.push_back('\r');
            out.push_back('\n');
        } else {
            out.insert(out.end(), bytes, bytes + n);
        }
        last_ = bytes[n - 1];
        lineStart_ = endsLine;
    }

    bool raw_, crlf_;
    bool lineStart_ = true;
    bool inComment_ = false;
    int last_ = -1;
    std::vector<uint8_t> comment_;
};

// What a line shows, read under the record's lock. Only these: a whole
// snapshot (the satellites in view among it) costs more than the unit's
// decoding.
struct Shown {
    int32_t status = 0;
    double latitude = 0, longitude = 0, elevation = 0, speed = 0, heading = 0;
    char date[kTextSize + 1] = {};  // the whole field, always terminated
    char time[kTextSize + 1] = {};

    static Shown Of(CGpsReceiver& receiver) {
        Shown s;
        std::lock_guard<CCriticalSection> hold(receiver.lock);
        s.status = receiver.status;
        s.latitude = receiver.latitude;
        s.longitude = receiver.longitude;
        s.elevation = receiver.elevation;
        s.speed = receiver.speed;
        s.heading = receiver.heading;
        // The texts come from the receiver; a missing zero must not run on.
        std::memcpy(s.date, receiver.gpsDate, kTextSize);
        std::memcpy(s.time, receiver.gpsTime, kTextSize);
        return s;
    }

    // Bitwise, so that a NaN compares equal to itself and prints once.
    bool operator==(const Shown& o) const {
        auto eq = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
        return status == o.status && eq(latitude, o.latitude) && eq(longitude, o.longitude) &&
               eq(elevation, o.elevation) && eq(speed, o.speed) && eq(heading, o.heading) &&
               std::strcmp(date, o.date) == 0 && std::strcmp(time, o.time) == 0;
    }

    // As a line prints it; only when it changed, so the rest stays unset.
    Fix Values() const {
        Fix fix;
        fix.status = status;
        fix.latitude = latitude;
        fix.longitude = longitude;
        fix.elevation = elevation;
        fix.speed = speed;
        fix.heading = heading;
        std::memcpy(fix.gpsDate, date, sizeof fix.gpsDate);
        std::memcpy(fix.gpsTime, time, sizeof fix.gpsTime);
        return fix;
    }
};

// Lines gather in one buffer, written when it is full and at the end.
constexpr size_t kOutputBlock = 1 << 16;

class Replay final : public UnitObserver {
public:
    Replay(const Options& options, CGpsReceiver& receiver)
        : options_(options), receiver_(receiver), last_(Shown::Of(receiver)) {
        output_.reserve(kOutputBlock + 512);
    }

    // Hands over one simulated port read. False once the output failed.
    bool Read(const uint8_t* data, size_t n) {
        if (n > 0) DecodeInput(receiver_, state_, data, static_cast<int>(n), options_.perChunk ? nullptr : this);
        if (options_.perChunk) Show();
        if (output_.size() >= kOutputBlock) Write();
        return std::ferror(stdout) == 0;
    }

    // Writes what is gathered; false once the output failed.
    bool Flush() {
        Write();
        return std::ferror(stdout) == 0;
    }

private:
    void OnUnit(const DecodedUnit&) override { Show(); }

    void Show() {
        // Nobody answers these here; the worker would.
        state_.replies.Clear();
        receiver_.ackPending = 0;
        receiver_.stateSavePending = 0;
        const Shown now = Shown::Of(receiver_);
        if (now == last_) return;
        last_ = now;
        if (options_.json)
            AppendJsonLine(output_, now.Values());
        else
            AppendTextLine(output_, now.Values());
    }

    void Write() {
        if (!output_.empty()) std::fwrite(output_.data(), 1, output_.size(), stdout);
        output_.clear();
    }

    const Options& options_;
    CGpsReceiver& receiver_;
    Shown last_;
    DecoderState state_;
    std::string output_;
};

}  // namespace

int RunDecode(int argc, char** argv) {
    Options options;
    if (int status = ParseArguments(argc, argv, options); status >= 0) return status;

    FILE* in = stdin;
    const char* name = "standard input";
    if (!options.file.empty() && options.file != "-") {
        name = options.file.c_str();
        in = std::fopen(options.file.c_str(), "rb");
        if (!in) {
            std::fprintf(stderr, "vexa decode: cannot open '%s': %s\n", options.file.c_str(), std::strerror(errno));
            return 1;
        }
    }

    // As Init leaves the record, with the date and time the link start-up would
    // initialise the receiver with.
    auto receiver = std::make_unique<CGpsReceiver>();
    const DeviceInfo* row = FindDevice(options.device);
    ReceiverConfig config{};
    config.deviceIndex = options.device;
    size_t settingsLength = std::min(row->defaultSettings.size(), sizeof config.settings - 1);
    std::memcpy(config.settings, row->defaultSettings.data(), settingsLength);
    SetStartPosition(config, options.latitude, options.longitude);
    SetClockTexts(config, Clock().Now());
    PrepareRun(*receiver, config);

    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

    CaptureFilter filter(options.raw, options.crlf);
    Replay replay(options, *receiver);
    std::vector<uint8_t> block(1 << 16);
    std::vector<uint8_t> pending;
    size_t offset = 0;  // first byte of `pending` not yet handed over
    bool outputOk = true;
    for (;;) {
        size_t got = std::fread(block.data(), 1, block.size(), in);
        if (got > 0) filter.Feed(block.data(), got, pending);
        bool atEnd = got < block.size();
        while (outputOk && pending.size() - offset >= options.chunk) {
            outputOk = replay.Read(pending.data() + offset, options.chunk);
            offset += options.chunk;
        }
        if (atEnd) break;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(offset));
        offset = 0;
    }
    bool readFailed = std::ferror(in) != 0;
    int readErrno = errno;
    if (outputOk && offset < pending.size()) outputOk = replay.Read(pending.data() + offset, pending.size() - offset);
    if (outputOk) outputOk = replay.Flush();
    if (in != stdin) std::fclose(in);
    if (std::fflush(stdout) != 0) outputOk = false;

    if (readFailed) {
        std::fprintf(stderr, "vexa decode: error reading %s: %s\n", name, std::strerror(readErrno));
        return 1;
    }
    if (!outputOk) {
        std::fprintf(stderr, "vexa decode: error writing the output\n");
        return 1;
    }
    return 0;
}

}  // namespace vexa::cli
