// vexa ports: the serial ports of this computer under their stable names, and
// what answers on each at the usual line settings.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "platform/CommSettings.h"
#include "platform/SerialPort.h"
#include "protocols/Decoder.h"
#include "protocols/Frame.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "settings/PortMap.h"
#include "settings/ReferenceTables.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

// Collects the serial ports under their various names, merges the names that lead to one device,
// and listens on each port until it recognises what is sent. FindPorts joins the by-id links, the
// device folder and the settings' mappings through PortEntry::key. RunPorts passes each entry to
// Listen, which goes through the texts of LineSettingsToTry and gives the bytes read at each to a
// new Listener. The first unit recognised ends the search on that port. A listening time of 0
// leaves the ports unopened.
constexpr long kDefaultListenMs = 1500;

int Help(FILE* out) {
    std::fprintf(out,
                 "usage: vexa ports [--listen MS]\n"
                 "\n"
                 "Lists the serial ports of this computer, one a line, under the names that\n"
                 "stay the same when a USB receiver comes back (/dev/serial/by-id/..., with the\n"
                 "device it stands for), then /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*, and\n"
                 "the paths that section [Ports] of vexa32.ini maps; the COMn that a path is\n"
                 "mapped to follows it. A /dev/ttyS* without a UART behind it is left out.\n"
                 "\n"
                 "Each port is opened and listened to, at the line settings of the receiver\n"
                 "types (4800,8,N,1, 9600,8,N,1, 9600,8,O,1) and then at the other speeds of\n"
                 "the settings text, until a unit with a good checksum arrives: NMEA sentences\n"
                 "(the first one's name is shown), Garmin binary packets or Rockwell binary\n"
                 "messages. Nothing is sent to the receiver; DTR is raised while listening.\n"
                 "\n"
                 "  PATH[ -> DEVICE][, COMn]: NMEA ($GPRMC) at 4800,8,N,1\n"
                 "  PATH: nothing heard        no unit at any of the settings\n"
                 "  PATH: cannot open: REASON  in use, permission denied, ...\n"
                 "\n"
                 "  --listen MS   how long each line setting is listened to, 0 to 10000\n"
                 "                milliseconds (default %ld); 0 lists the ports without\n"
                 "                opening them\n"
                 "\n"
                 "Give the name to 'vexa init --port PATH', which maps it to a COMn. The folder\n"
                 "looked in is /dev, or $VEXA_DEV_DIR.\n",
                 kDefaultListenMs);
    return out == stdout ? 0 : 2;
}

constexpr OptionSpec kOptions[] = {
    {"--listen", ValueKind::Number, 0, 10000, "a number of milliseconds 0 to 10000"},
};

// One line of the list. FindPorts fills it in over several passes, so a port first found by its
// by-id name can gain its device and COM name later.
struct PortEntry {
    std::string name;    // as listed: the stable name where there is one
    std::string device;  // the device it stands for, when that is another name
    std::string key;     // what two names of one device share
    std::string comName; // "COM2" when section [Ports] maps it
    bool uart = false;   // a /dev/ttyS*: left out when nothing can be opened there
};

// Resolves links, so a by-id link and the /dev/ttyUSB0 it points to give the same key. Where the
// path cannot be resolved, as when the device is unplugged, the tidied path text is the key, so a
// mapped port still has one.
std::string KeyOf(const fs::path& path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return ec ? path.lexically_normal().string() : real.string();
}

// ttyS2 before ttyS10.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Digit runs are compared as text, the shorter first: "2" comes before "10" because 1
            // digit is less than 2. Nothing is converted to a number, so a long run cannot
            // overflow.
            const std::string_view da = std::string_view(a).substr(i, ei - i), db = std::string_view(b).substr(j, ej - j);
            if (da.size() != db.size()) return da.size() < db.size();
            if (da != db) return da < db;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // Reached when one name is the start of the other, or both are equal. The shorter goes first;
    // equal names give false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

// Returns full paths, sorted. A name must be longer than the prefix, so a bare "ttyS" is left out,
// while the prefix "" takes every name. A folder that is missing or cannot be read gives an empty
// list rather than an exception.
std::vector<std::string> NamesIn(const fs::path& folder, std::initializer_list<std::string_view> prefixes) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (std::string_view prefix : prefixes)
            if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
                names.push_back(it->path().string());
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

// Linux makes a ttyS name for every UART it could have; the kernel tells which
// have none (type 0, PORT_UNKNOWN).
bool HasUart(const std::string& name) {
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = -1;
    // Only a type that was read and is 0 rules the port out; a missing or unreadable file counts
    // as having a UART.
    return !(type >> value) || value != 0;
}

// The order of the passes matters: by-id names come first so that they become the listed name, and
// later passes only add to an entry with the same key.
std::vector<PortEntry> FindPorts() {
    const char* override = std::getenv("VEXA_DEV_DIR");
    const fs::path dev = override && *override ? fs::path(override) : fs::path("/dev");
    std::vector<PortEntry> ports;
    auto known = [&](const std::string& key) {
        return std::any_of(ports.begin(), ports.end(), [&](const PortEntry& p) { return p.key == key; });
    };
    for (const std::string& name : NamesIn(dev / "serial" / "by-id", {""})) {
        PortEntry e{name, {}, KeyOf(name), {}, false};
        if (e.key != name) e.device = e.key;
        // When two by-id links lead to one device, the first in sorted order is kept.
        if (!known(e.key)) ports.push_back(e);
    }
    // A by-id name stands for one of these; it is shown with that name instead.
    for (const std::string& name : NamesIn(dev, {"ttyS", "ttyUSB", "ttyACM"})) {
        PortEntry e{name, {}, KeyOf(name), {}, fs::path(name).filename().string().rfind("ttyS", 0) == 0};
        if (e.uart && !override && !HasUart(fs::path(name).filename().string())) continue;
        auto same = std::find_if(ports.begin(), ports.end(), [&](const PortEntry& p) { return p.key == e.key; });
        if (same != ports.end()) {
            // The name found in the folder replaces the resolved path as the device shown after
            // the arrow.
            same->device = name;
            continue;
        }
        ports.push_back(e);
    }
    const fs::path file = profile::SettingsPath();
    for (int i = 0; i < kPortCount; ++i) {
        // A path that matches a listed port only lends it the COM name. One that matches none is
        // added only if [Ports] itself has the key, which shows when GetString returns something
        // other than the "\n" passed as default.
        const std::string path = ConfiguredPortPath(i, file);
        if (path.empty()) continue;
        const std::string key = KeyOf(path);
        auto same = std::find_if(ports.begin(), ports.end(), [&](const PortEntry& p) { return p.key == key; });
        if (same != ports.end()) {
            // If several COM numbers map to one device, the lowest is shown.
            if (same->comName.empty()) same->comName = std::string(PortName(i));
            same->uart = false;  // a mapped port is shown whatever it says
            continue;
        }
        // Mapped explicitly: listed even where it is no device, so the mistake shows.
        if (profile::GetString("Ports", PortName(i), "\n", 4096, file) != "\n")
            ports.push_back(PortEntry{path, {}, key, std::string(PortName(i)), false});
    }
    return ports;
}

// What is listened for: the receiver types' own line settings first, then the
// other speeds of a settings text at 8,N,1, fastest first.
std::vector<std::string> LineSettingsToTry() {
    std::vector<std::string> texts;
    auto add = [&](std::string text) {
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
    };
    for (int i = 0; i < kDeviceCount; ++i) add(std::string(FindDevice(i)->defaultSettings));
    const auto bauds = BaudRates();
    for (auto it = bauds.rbegin(); it != bauds.rend(); ++it) {
        // Speeds are compared as parsed numbers, so once a receiver type has brought in
        // 9600,8,N,1, no further entry is added for 9600.
        const bool taken = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
            return ParseSettingsText(t).baud == ParseSettingsText(*it).baud;
        });
        if (!taken) add(std::string(*it) + ",8,N,1");
    }
    return texts;
}

// Takes the text through parsing, formatting and building; if formatting or building fails it
// returns false, and `line` must not be used.
bool LineFromText(const std::string& settings, LineSettings& line) {
    char text[64];
    return FormatLineText(ParseSettingsText(settings), text, sizeof text) != 0 && BuildLineSettings(text, line);
}

// The first device row of a framing family, so that its decoder's checks judge.
int DeviceWithFraming(const Framing* framing) {
    // Compares addresses, not contents: the row must point to this very Framing object. The -1 for
    // no match makes Listener leave out the Rockwell check.
    for (int i = 0; i < kDeviceCount; ++i)
        if (FindDevice(i)->framing == framing) return i;
    return -1;
}

// Units cut from the bytes heard, by the decoder's own framing and checks.
class Listener {
public:
    Listener() : rockwell_(std::make_unique<CGpsReceiver>()) { rockwell_->linkDevice = DeviceWithFraming(&kMessages); }

    // Empty until a unit passed its check; then what it was.
    std::string Feed(const uint8_t* bytes, size_t n) {
        // Bytes are added one at a time and a cut is tried after each, so a unit split over
        // several reads is still found. State carries over between calls.
        for (size_t i = 0; i < n; ++i) {
            if (held_ == static_cast<int>(sizeof line_)) held_ = 0;  // no unit is this long
            line_[held_++] = bytes[i];
            for (;;) {
                const CutUnit unit = FrameLinesAndPackets(line_, held_);
                if (!unit.found) break;
                if (IsChecksummedSentence(line_, unit.length)) {
                    const uint8_t* comma = static_cast<const uint8_t*>(std::memchr(line_, ',', static_cast<size_t>(unit.length)));
                    // The name shown runs up to the first comma: in "$GPRMC,..." the comma is at
                    // index 6, which gives "$GPRMC". Without a comma 6 characters are taken, and
                    // never more than 8.
                    const size_t tag = comma ? static_cast<size_t>(comma - line_) : 6;
                    return "NMEA (" + std::string(reinterpret_cast<const char*>(line_), std::min<size_t>(tag, 8)) + ")";
                }
                if (IsGarminPacket(line_, unit.length)) return "Garmin binary packets";
                // A unit that failed both checks is dropped and the rest moved to the front for
                // another try. The loop ends only because wireLength is above 0 for a found unit.
                held_ -= unit.wireLength;
                std::memmove(line_, line_ + unit.wireLength, static_cast<size_t>(held_));
            }
        }
        // Runs on the whole chunk after the loop above, so a sentence or Garmin packet in the same
        // chunk takes precedence.
        if (rockwell_->linkDevice >= 0 && DecodeInput(*rockwell_, *rockwellState_, bytes, static_cast<int>(n)) > 0)
            return "Rockwell binary messages";
        return {};
    }

private:
    uint8_t line_[kInputBufferSize] = {};
    // Bytes 0 to held_ - 1 of line_ are the ones still waiting to be cut.
    int held_ = 0;
    std::unique_ptr<CGpsReceiver> rockwell_;
    std::unique_ptr<DecoderState> rockwellState_ = std::make_unique<DecoderState>();
};

// Returns the text shown after the port's name. A silent port costs listenMs for each setting
// tried: ten settings at 1500 ms take 15 seconds. `skip` is written only when opening fails, so
// the caller must set it to false first.
std::string Listen(const PortEntry& entry, long listenMs, bool& skip) {
    PortError error = PortError::None;
    std::unique_ptr<SerialPort> port = SerialPort::Open(entry.name.c_str(), &error);
    if (!port) {
        // Linux has a ttyS name for every UART it could have; one with none fails to open.
        skip = entry.uart && error == PortError::Failed;
        return "cannot open: " + std::string(DescribePortError(error));
    }
    port->SetTimeouts();
    port->SetDtr(true);
    std::string heard;
    for (const std::string& settings : LineSettingsToTry()) {
        LineSettings line;
        // A setting that cannot be built or that the port refuses is passed over without using up
        // listening time.
        if (!LineFromText(settings, line) || !port->SetLineSettings(line)) continue;
        port->Purge();
        // A new Listener for each setting keeps half units and decoder state from one speed out of
        // what is heard at the next.
        Listener listener;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(listenMs);
        uint8_t buffer[256];
        while (heard.empty() && std::chrono::steady_clock::now() < until) {
            const long n = port->Read(buffer, sizeof buffer);
            // A negative count ends the whole search, not just this setting; 0 means nothing has
            // arrived yet, and reading goes on until the time is up.
            if (n < 0) {
                port->SetDtr(false);
                return "cannot read: the device went away";
            }
            if (n > 0) heard = listener.Feed(buffer, static_cast<size_t>(n));
        }
        if (!heard.empty()) {
            heard += " at " + settings;
            break;
        }
    }
    port->SetDtr(false);
    return heard.empty() ? "nothing heard" : heard;
}

}  // namespace

int RunPorts(int argc, char** argv) {
    ParsedArgs args;
    const CommandLine line{"ports", kOptions, 0, "unexpected argument", [](std::FILE* out) { Help(out); }};
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    const long listenMs = args.Number("--listen", kDefaultListenMs);
    const std::vector<PortEntry> ports = FindPorts();
    int shown = 0;
    for (const PortEntry& p : ports) {
        std::string text = p.name;
        if (!p.device.empty()) text += " -> " + p.device;
        if (!p.comName.empty()) text += ", " + p.comName;
        if (listenMs > 0) {
            bool skip = false;
            const std::string heard = Listen(p, listenMs, skip);
            if (skip) continue;
            text += ": " + heard;
        }
        std::printf("%s\n", text.c_str());
        // Listening can take seconds for each port, so each line is pushed out when it is ready,
        // even into a pipe.
        std::fflush(stdout);
        ++shown;
    }
    // An empty list is reported on standard error but does not by itself make the status 1.
    if (shown == 0) std::fprintf(stderr, "vexa ports: no serial port found\n");
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace vexa::cli
