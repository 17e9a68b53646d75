/*
 * Runs the real link worker against a simulated receiver and lets a test drive and observe both.
 * StartSimulator must come before StartWorker, since it writes the terminal's path that the saved
 * settings lead to. StartWorker turns those settings into a configuration, prepares the record and
 * starts the runner, which calls back into OpenLogged for a port that logs what the worker does.
 * The threads meet in the receiver record and in two mutex-guarded logs, one of messages and one
 * of port calls. Transfers are a handshake over the record: Post sets the command, and
 * WaitForTransfer follows the progress and withdraws it.
 */
#include "tests/e2e/LinkHarness.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "platform/Decimal.h"
#include "platform/PrivateProfile.h"
#include "protocols/DeviceTable.h"
#include "receiver/ReceiverConfig.h"
#include "settings/InitOpening.h"

namespace vexa::e2e {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        // One last try: the condition may have come true between the check above and the reading
        // of the clock. Even a zero limit therefore tests it.
        if (std::chrono::steady_clock::now() >= end) return condition();
        std::this_thread::sleep_for(10ms);
    }
}

TempConfigDir::TempConfigDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string; `pattern` then holds the
    // real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    setenv("VEXA_CONFIG_DIR", path_.c_str(), 1);
}

TempConfigDir::~TempConfigDir() {
    unsetenv("VEXA_CONFIG_DIR");
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Returns at once, so a message never holds up the thread that raised it. The mutex lets a test
// read the list while the worker adds to it.
void RecordingUserInterface::ShowMessage(std::string_view text, MessageIcon,
                                         const std::atomic<int32_t>*) {
    std::lock_guard guard(mutex_);
    messages_.emplace_back(text);
}

void RecordingUserInterface::ShowHelp(std::string_view, uint32_t) {}

std::vector<std::string> RecordingUserInterface::Messages() const {
    std::lock_guard guard(mutex_);
    return messages_;
}

namespace {

// The real port, with each write and each line setting that took passed on to
// `note` once made, on the worker's thread.
class LoggedPort final : public IPort {
public:
    using Note = std::function<void(RecordingPort::Event)>;
    LoggedPort(std::unique_ptr<IPort> port, Note note, std::function<void()> beforeRead)
        : port_(std::move(port)), note_(std::move(note)), beforeRead_(std::move(beforeRead)) {}

    long Read(uint8_t* buffer, size_t capacity) override {
        // Calling an empty std::function throws, and most tests may set no observer.
        if (beforeRead_) beforeRead_();
        return port_->Read(buffer, capacity);
    }
    long Write(const uint8_t* data, size_t length) override {
        const long n = port_->Write(data, length);
        RecordingPort::Event e{};
        e.kind = RecordingPort::Event::Write;
        // Logs the bytes handed over, whatever count the port returned.
        e.bytes.assign(data, data + length);
        note_(std::move(e));
        return n;
    }
    bool SetTimeouts() override { return port_->SetTimeouts(); }
    bool SetLineSettings(const LineSettings& settings) override {
        if (!port_->SetLineSettings(settings)) return false;
        RecordingPort::Event e{};
        e.kind = RecordingPort::Event::Settings;
        e.settings = settings;
        note_(std::move(e));
        return true;
    }
    bool SetDtr(bool raised) override { return port_->SetDtr(raised); }
    bool SetRts(bool raised) override { return port_->SetRts(raised); }
    bool Purge() override { return port_->Purge(); }
    void SetReadMode(ReadMode mode) override { port_->SetReadMode(mode); }

private:
    std::unique_ptr<IPort> port_;
    Note note_;
    std::function<void()> beforeRead_;
};

}  // namespace

LinkHarness::LinkHarness(sim::Options simOptions, LinkOptions linkOptions)
    : simOptions_(std::move(simOptions)), linkOptions_(std::move(linkOptions)),
      receiver_(std::make_unique<CGpsReceiver>()),
      runner_([this](int32_t portIndex) { return OpenLogged(portIndex); }) {
    // The order matters: the link's text is settled first, from the device's table row if the test
    // gave none, and the simulator then copies it. A test that sets both can make the two ends
    // differ.
    if (linkOptions_.settings.empty()) {
        const DeviceInfo* row = FindDevice(simOptions_.device);
        if (row) linkOptions_.settings = std::string(row->defaultSettings);
    }
    if (simOptions_.settings.empty()) simOptions_.settings = linkOptions_.settings;
    SetUserInterface(&ui_);
}

LinkHarness::~LinkHarness() {
    // The worker goes first because it uses the port, the record and the message sink. The sink is
    // unregistered last, before `ui_` is destroyed.
    StopWorker();
    if (sim_) sim_->Stop();
    SetUserInterface(nullptr);
}

bool LinkHarness::StartSimulator(std::string* error) {
    sim_ = std::make_unique<sim::Simulator>(simOptions_);
    if (!sim_->Start(error)) return false;
    // The terminal's path is asked for only once the simulator has started.
    if (!profile::WriteString("Ports", "COM1", sim_->SlavePath())) {
        if (error) *error = "cannot write the settings file";
        return false;
    }
    return true;
}

void LinkHarness::StartWorker() {
    const std::pair<const char*, std::string> saved[] = {
        {"device", std::to_string(simOptions_.device)},
        {"port", "0"},
        {"settings", linkOptions_.settings},
        {"state", "0"},
        {"lat", FormatFixed6(linkOptions_.startLatitude)},
        {"lon", FormatFixed6(linkOptions_.startLongitude)},
        {"systime", "1"},
    };
    // A key the test has saved already is its own choice.
    for (const auto& [key, value] : saved)
        if (profile::GetString("Init", key, "", 80).empty() && !profile::WriteString("Init", key, value))
            throw std::runtime_error("cannot write the settings file");
    ReceiverConfig config;
    AcceptResult accepted = AcceptSavedSettings(config);
    if (!accepted.accepted) throw std::runtime_error("settings refused: " + accepted.message);
    PrepareRun(*receiver_, config);
    runner_.Start(*receiver_);
}

void LinkHarness::StopWorker() { runner_.Stop(); }

void LinkHarness::BeforeEachRead(std::function<void()> observer) { beforeRead_ = std::move(observer); }

// The runner calls this through the lambda given in the constructor. The observer is copied into
// the port here, so one set later reaches only ports opened afterwards. Ports opened again append
// to the same log.
std::unique_ptr<IPort> LinkHarness::OpenLogged(int32_t portIndex) {
    std::unique_ptr<IPort> port = OpenPortPath(portIndex, receiver_->config.portPath);
    if (!port) return nullptr;
    return std::make_unique<LoggedPort>(
        std::move(port),
        [this](RecordingPort::Event e) {
            std::lock_guard guard(portCallsMutex_);
            portCalls_.push_back(std::move(e));
        },
        beforeRead_);
}

std::vector<RecordingPort::Event> LinkHarness::PortCalls() const {
    std::lock_guard guard(portCallsMutex_);
    return portCalls_;
}

bool LinkHarness::WorkerRunning() const { return receiver_->threadRunning.load() != 0; }

Fix LinkHarness::Take() { return TakeSnapshot(*receiver_); }

bool LinkHarness::WaitForFix(size_t moreFixes) {
    CGpsReceiver& r = *receiver_;
    // Two stages, each with its own deadline: first the record must show a fix, then further
    // reports are counted from that moment. With 5 reports sent by then and `moreFixes` 2, it
    // waits for the seventh.
    if (!WaitUntil([&] { return r.status >= 2 && r.positionAcquired != 0; })) return false;
    const size_t seen = sim_->SentFixes().size();
    return sim_->WaitForFixes(seen + moreFixes, kDeadline);
}

bool LinkHarness::WaitForQuiet() {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    int32_t before = receiver_->totalBytes.load();
    while (std::chrono::steady_clock::now() < end) {
        // Compares counts half a second apart: readings of 100, 140 and 140 return true after the
        // second pause.
        std::this_thread::sleep_for(500ms);
        const int32_t after = receiver_->totalBytes.load();
        if (after == before) return true;
        before = after;
    }
    return false;
}

std::string LinkHarness::MessagesText() const {
    std::string text;
    for (const std::string& m : ui_.Messages()) text += "[" + m + "] ";
    return text.empty() ? "no messages" : text;
}

namespace {

void Post(CGpsReceiver& receiver, LinkCommand command, int32_t route,
          const std::vector<Waypoint>* list) {
    std::lock_guard guard(receiver.lock);
    receiver.transferComplete = 0;
    receiver.waypointCursor = 0;
    receiver.routeNumber = route;
    if (list) {
        int n = 0;
        for (const Waypoint& w : *list) {
            // A longer list is cut at the array's capacity, and `waypointCount` then tells what
            // was copied.
            if (n == kMaxWaypoints) break;
            receiver.waypoints[n++] = w;
        }
        receiver.waypointCount = n;
    } else {
        receiver.waypointCount = 0;
    }
    receiver.linkCommand = command;
}

}  // namespace

void PostUpload(CGpsReceiver& receiver, int32_t route, const std::vector<Waypoint>& list) {
    // Route -1 selects the plain waypoint list; other numbers go out as a route.
    Post(receiver, route == -1 ? LinkSendWaypoints : LinkSendRoute, route, &list);
}

void PostDownload(CGpsReceiver& receiver, int32_t route) {
    Post(receiver, route == -1 ? LinkGetWaypoints : LinkGetRoute, route, nullptr);
}

// The 10 s limit applies to each step, not to the whole transfer: 50 waypoints arriving 9 s apart
// take 450 s and still succeed.
bool WaitForTransfer(CGpsReceiver& receiver, bool upload) {
    auto progress = [&] {
        return upload ? receiver.waypointCursor.load() : receiver.waypointCount.load();
    };
    bool ok = false;
    for (;;) {
        if (receiver.transferComplete) {
            ok = true;
            break;
        }
        const int32_t noted = progress();
        const bool moved = WaitUntil(
            [&] { return receiver.transferComplete != 0 || progress() != noted; }, 10s);
        if (!moved) break;
    }
    {
        std::lock_guard guard(receiver.lock);
        receiver.linkCommand = LinkNone;
    }
    // Set after `ok` has been decided, so a stalled transfer still returns false.
    receiver.transferComplete = 1;
    return ok;
}

sim::Line ExpectedLine(const std::string& settings) {
    std::optional<sim::Line> line = sim::ParseLine(settings);
    // Text that cannot be parsed yields a default-constructed line.
    return line ? *line : sim::Line{};
}

}  // namespace vexa::e2e
