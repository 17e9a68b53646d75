// Waypoint and route transfers with a simulated Garmin GPS 45 and a simulated
// Trimble, posted and awaited as the control does: the far side ends up with
// exactly the entries sent (or the list with exactly those held), the line runs
// at the transfer settings meanwhile, and tracking resumes at the configured
// settings afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "protocols/Codec.h"
#include "protocols/Garmin.h"
#include "protocols/DeviceTable.h"
#include "tests/e2e/LinkHarness.h"

namespace vexa::e2e {
namespace {

// A semicircle is 180 / 2^31 degrees; the sender truncates.
constexpr double kSemicircle = 180.0 / 2147483648.0;
// "$PTNLC,WPI" carries thousandths of a minute, truncated.
constexpr double kThousandthMinute = 1.0 / 60000.0;

std::string Describe(const sim::Line& line) {
    char text[48];
    std::snprintf(text, sizeof text, "%u,%u,%c,%u", line.baud, line.dataBits, line.parity,
                  line.stopBits);
    return text;
}

// Notes every change of the line settings the simulator reads back from the
// terminal, on a thread of its own, while a transfer runs. A change is seen a
// little after it happened, never before.
class LineWatch {
public:
    // The line as it stands is noted before the constructor returns: a
    // transfer posted right after it is served at the worker's next pass.
    explicit LineWatch(sim::Simulator& sim) : sim_(sim) {
        Sample();
        thread_ = std::thread([this] { Loop(); });
    }
    ~LineWatch() { Finish(); }
    void Finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::string> Changes() {
        std::lock_guard guard(mutex_);
        std::vector<std::string> lines;
        for (const auto& [at, line] : changes_) lines.push_back(line);
        return lines;
    }
    // Whether every event of `kind` fell while the line ran at `line`. The
    // first packet of a transfer follows the switch by a read's time-out at
    // least, far more than the watch needs to notice it.
    testing::AssertionResult During(const std::vector<sim::EventRecord>& events, sim::Event kind,
                                    const std::string& line) {
        std::lock_guard guard(mutex_);
        size_t seen = 0;
        for (const sim::EventRecord& e : events) {
            if (e.event != kind) continue;
            ++seen;
            size_t i = 0;
            while (i + 1 < changes_.size() && changes_[i + 1].first <= e.at) ++i;
            if (changes_.empty() || changes_[i].first > e.at || changes_[i].second != line)
                return testing::AssertionFailure()
                       << sim::EventName(kind) << " #" << seen << " at other line settings than "
                       << line;
        }
        if (seen == 0) return testing::AssertionFailure() << "no " << sim::EventName(kind);
        return testing::AssertionSuccess();
    }

private:
    void Sample() {
        std::optional<sim::Line> line = sim_.PeerLine();
        std::string now = line ? Describe(*line) : "none";
        std::lock_guard guard(mutex_);
        if (changes_.empty() || changes_.back().second != now) changes_.emplace_back(sim::Clock::now(), now);
    }
    void Loop() {
        while (!done_) {
            Sample();
            std::this_thread::sleep_for(2ms);
        }
    }
    sim::Simulator& sim_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::vector<std::pair<sim::Clock::time_point, std::string>> changes_;
    std::thread thread_;
};

// The baud rate the worker's port was set to at each of its writes of the
// Garmin packet `id`. Taken from the worker's own order of calls: the
// simulator may hear the last packet of a transfer only after the line went
// back, when its thread runs late on a loaded machine.
std::vector<uint32_t> BaudsOfGarminWrites(const std::vector<RecordingPort::Event>& calls, uint8_t id) {
    std::vector<uint32_t> bauds;
    uint32_t baud = 0;
    for (const RecordingPort::Event& e : calls) {
        if (e.kind == RecordingPort::Event::Settings) baud = e.settings.baud;
        if (e.kind == RecordingPort::Event::Write && e.bytes.size() >= 2 && e.bytes[0] == 0x10 &&
            e.bytes[1] == id)
            bauds.push_back(baud);
    }
    return bauds;
}

// Points spread over the four quadrants, with a few near the edges of the range.
std::vector<Waypoint> SampleWaypoints(int count) {
    std::vector<Waypoint> list;
    for (int i = 0; i < count; ++i) {
        const double lat = (i % 2 ? -1 : 1) * (1.25 + 7.123456 * i);
        const double lon = (i % 3 ? -1 : 1) * (2.5 + 14.987654 * i);
        list.push_back({std::fmod(lat, 89.9), std::fmod(lon, 179.9)});
    }
    return list;
}

std::string GarminName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "VK%03d", index + 1);
    return name;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

class TransferTest : public ::testing::Test {
protected:
    // A Garmin GPS 45 tracked at its default settings; the transfers switch
    // the line to 9600 baud.
    void StartReceiver(int device, std::string settings = {}, bool stream = false) {
        sim::Options options;
        options.device = device;
        options.stream = stream;
        LinkOptions linkOptions;
        linkOptions.settings = settings;
        link_ = std::make_unique<LinkHarness>(options, linkOptions);
        std::string error;
        ASSERT_TRUE(link_->StartSimulator(&error)) << error;
        link_->StartWorker();
        ASSERT_TRUE(WaitUntil([&] { return link_->Receiver().status.load() >= 2; }))
            << "no fix before the transfer; " << link_->MessagesText();
        configured_ = Describe(ExpectedLine(settings.empty()
                                                ? std::string(FindDevice(device)->defaultSettings)
                                                : settings));
    }

    // After the transfer the line is back at the configured settings and the
    // receiver's reports are decoded again.
    void ExpectTrackingResumes() {
        EXPECT_TRUE(WaitUntil([&] {
            std::optional<sim::Line> line = link_->Sim().PeerLine();
            return line && Describe(*line) == configured_;
        })) << "the line stays at other settings";
        const std::string before(link_->Take().Time());
        EXPECT_TRUE(WaitUntil([&] {
            const std::string now(link_->Take().Time());
            return !now.empty() && now != before;
        })) << "no report decoded after the transfer";
    }

    std::unique_ptr<LinkHarness> link_;
    std::string configured_;
};

TEST_F(TransferTest, Garmin45UploadWaypoints) {
    StartReceiver(DeviceGarmin45);
    link_->Sim().SetWaypoints({});
    const std::vector<Waypoint> sent = SampleWaypoints(12);
    LineWatch watch(link_->Sim());
    PostUpload(link_->Receiver(), -1, sent);
    ASSERT_TRUE(WaitForTransfer(link_->Receiver(), true)) << link_->MessagesText();
    ASSERT_TRUE(link_->Sim().WaitFor(sim::Event::UploadComplete, 1, kDeadline));
    ExpectTrackingResumes();
    watch.Finish();
    EXPECT_EQ(watch.Changes(), (std::vector<std::string>{configured_, "9600,8,N,1", configured_}));
    EXPECT_EQ(link_->Receiver().waypointCursor.load(), 12);
    const std::vector<sim::EventRecord> events = link_->Sim().Events();
    EXPECT_TRUE(watch.During(events, sim::Event::WaypointUploaded, "9600,8,N,1"));
    EXPECT_EQ(BaudsOfGarminWrites(link_->PortCalls(), GarminTransferComplete), std::vector<uint32_t>{9600});

    const std::vector<sim::Waypoint> held = link_->Sim().Waypoints();
    ASSERT_EQ(held.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Trimmed(held[i].name), GarminName(int(i)));
        EXPECT_NEAR(held[i].latitude, sent[i].latitude, 2 * kSemicircle);
        EXPECT_NEAR(held[i].longitude, sent[i].longitude, 2 * kSemicircle);
    }
    EXPECT_EQ(link_->Sim().Count(sim::Event::UploadComplete), 1);
}

// A receiver whose reports follow each other without a pause: every read
// brings bytes, and the transfers are served all the same.
TEST_F(TransferTest, Garmin45ThatNeverPausesTransfersBothWays) {
    StartReceiver(DeviceGarmin45, {}, /*stream=*/true);
    CGpsReceiver& r = link_->Receiver();
    const std::vector<sim::Waypoint> held = link_->Sim().Waypoints();
    ASSERT_FALSE(held.empty());
    PostDownload(r, -1);
    ASSERT_TRUE(WaitForTransfer(r, false)) << "the download was never served";
    ASSERT_EQ(r.waypointCount.load(), static_cast<int32_t>(held.size()));
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(r.waypoints[i].latitude, held[i].latitude, 2 * kSemicircle);
        EXPECT_NEAR(r.waypoints[i].longitude, held[i].longitude, 2 * kSemicircle);
    }
    ExpectTrackingResumes();

    link_->Sim().SetWaypoints({});
    const std::vector<Waypoint> sent = SampleWaypoints(3);
    PostUpload(r, -1, sent);
    ASSERT_TRUE(WaitForTransfer(r, true)) << "the upload was never served";
    ASSERT_TRUE(link_->Sim().WaitFor(sim::Event::UploadComplete, 1, kDeadline));
    EXPECT_EQ(link_->Sim().Waypoints().size(), sent.size());
    ExpectTrackingResumes();
}

TEST_F(TransferTest, Garmin45UploadRoute) {
    StartReceiver(DeviceGarmin45);
    link_->Sim().SetRoutes({});
    const std::vector<Waypoint> sent = SampleWaypoints(7);
    LineWatch watch(link_->Sim());
    PostUpload(link_->Receiver(), 5, sent);
    ASSERT_TRUE(WaitForTransfer(link_->Receiver(), true)) << link_->MessagesText();
    ASSERT_TRUE(link_->Sim().WaitFor(sim::Event::UploadComplete, 1, kDeadline));
    ExpectTrackingResumes();
    watch.Finish();
    EXPECT_EQ(watch.Changes(), (std::vector<std::string>{configured_, "9600,8,N,1", configured_}));

    const std::vector<sim::EventRecord> events = link_->Sim().Events();
    EXPECT_TRUE(watch.During(events, sim::Event::RouteUploaded, "9600,8,N,1"));
    EXPECT_EQ(BaudsOfGarminWrites(link_->PortCalls(), GarminTransferComplete), std::vector<uint32_t>{9600});

    const std::vector<sim::Route> routes = link_->Sim().Routes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].number, 5);
    ASSERT_EQ(routes[0].points.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Trimmed(routes[0].points[i].name), GarminName(int(i)));
        EXPECT_NEAR(routes[0].points[i].latitude, sent[i].latitude, 2 * kSemicircle);
        EXPECT_NEAR(routes[0].points[i].longitude, sent[i].longitude, 2 * kSemicircle);
    }
    EXPECT_EQ(link_->Sim().Count(sim::Event::UploadComplete), 1);
}

TEST_F(TransferTest, Garmin45DownloadWaypoints) {
    StartReceiver(DeviceGarmin45);
    std::vector<sim::Waypoint> held;
    for (const Waypoint& w : SampleWaypoints(15))
        held.push_back({"P" + std::to_string(held.size()), w.latitude, w.longitude});
    link_->Sim().SetWaypoints(held);
    LineWatch watch(link_->Sim());
    PostDownload(link_->Receiver(), -1);
    ASSERT_TRUE(WaitForTransfer(link_->Receiver(), false)) << link_->MessagesText();
    ExpectTrackingResumes();
    watch.Finish();
    EXPECT_EQ(watch.Changes(), (std::vector<std::string>{configured_, "9600,8,N,1", configured_}));

    const std::vector<uint32_t> acks = BaudsOfGarminWrites(link_->PortCalls(), GarminAck);
    EXPECT_GE(acks.size(), held.size() + 2) << "an acknowledgement for each record and the two framing packets";
    EXPECT_EQ(std::count(acks.begin(), acks.end(), 9600u), static_cast<long>(acks.size()));

    link_->StopWorker();
    const CGpsReceiver& r = link_->Receiver();
    ASSERT_EQ(r.waypointCount.load(), int(held.size()));
    EXPECT_EQ(r.waypointCursor.load(), r.waypointCount.load());
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(r.waypoints[i].latitude, held[i].latitude, 2 * kSemicircle);
        EXPECT_NEAR(r.waypoints[i].longitude, held[i].longitude, 2 * kSemicircle);
    }
}

struct RouteCase {
    const char* label;
    int requested;
    std::vector<int> held;  // route numbers the receiver holds, in order
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.label; }

class RouteDownloadTest : public TransferTest,
                          public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteDownloadTest, KeepsOnlyTheRequestedRoute) {
    const RouteCase& c = GetParam();
    StartReceiver(DeviceGarmin45);
    std::vector<sim::Route> routes;
    const std::vector<Waypoint> points = SampleWaypoints(int(c.held.size()) * 4);
    std::vector<Waypoint> expected;
    for (size_t r = 0; r < c.held.size(); ++r) {
        sim::Route route;
        route.number = c.held[r];
        route.comment = "R" + std::to_string(c.held[r]);
        // Routes of different lengths, so that a mix-up shows in the count.
        for (size_t i = 0; i < 2 + r; ++i) {
            const Waypoint& w = points[r * 4 + i];
            route.points.push_back({"R" + std::to_string(r) + "P" + std::to_string(i),
                                    w.latitude, w.longitude});
            if (route.number == c.requested) expected.push_back(w);
        }
        routes.push_back(route);
    }
    link_->Sim().SetRoutes(routes);
    PostDownload(link_->Receiver(), c.requested);
    ASSERT_TRUE(WaitForTransfer(link_->Receiver(), false)) << link_->MessagesText();
    ExpectTrackingResumes();

    link_->StopWorker();
    const CGpsReceiver& r = link_->Receiver();
    ASSERT_EQ(r.waypointCount.load(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(r.waypoints[i].latitude, expected[i].latitude, 2 * kSemicircle);
        EXPECT_NEAR(r.waypoints[i].longitude, expected[i].longitude, 2 * kSemicircle);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteDownloadTest,
    ::testing::Values(RouteCase{"Middle", 2, {1, 2, 3}}, RouteCase{"First", 1, {1, 2, 3}},
                      RouteCase{"Last", 3, {1, 2, 3}},
                      // Route numbers travel as one unsigned byte.
                      RouteCase{"Above127", 200, {3, 200, 72}}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.label); });

std::string Request(int n) {
    static const char hex[] = "0123456789ABCDEF";
    char body[32];
    std::snprintf(body, sizeof body, "PTNLA,WPI,%03d", n);
    const uint8_t sum = NmeaChecksum(body);
    return std::string("$") + body + '*' + hex[sum >> 4] + hex[sum & 15] + "\r\n";
}

void ExpectTrimbleHolds(const std::vector<sim::Waypoint>& held, const std::vector<Waypoint>& sent) {
    ASSERT_EQ(held.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Trimmed(held[i].name), "VK" + std::to_string(i + 1));
        // Truncation moves a value toward zero, never away from it.
        EXPECT_NEAR(held[i].latitude, sent[i].latitude, kThousandthMinute);
        EXPECT_LE(std::fabs(held[i].latitude), std::fabs(sent[i].latitude) + 1e-12);
        EXPECT_NEAR(held[i].longitude, sent[i].longitude, kThousandthMinute);
        EXPECT_LE(std::fabs(held[i].longitude), std::fabs(sent[i].longitude) + 1e-12);
    }
}

// The plain list goes out at the transfer settings: a records packet opens the
// exchange, and the Trimble then asks for each waypoint with "$PTNLA".
TEST_F(TransferTest, TrimbleUploadWaypoints) {
    StartReceiver(DeviceTrimble);
    const std::vector<Waypoint> sent = SampleWaypoints(9);
    LineWatch watch(link_->Sim());
    PostUpload(link_->Receiver(), -1, sent);
    ASSERT_TRUE(WaitForTransfer(link_->Receiver(), true)) << link_->MessagesText();
    ExpectTrackingResumes();
    watch.Finish();
    EXPECT_EQ(watch.Changes(), (std::vector<std::string>{configured_, "9600,8,N,1", configured_}));
    ExpectTrimbleHolds(link_->Sim().TrimbleWaypoints(), sent);
    EXPECT_TRUE(watch.During(link_->Sim().Events(), sim::Event::WaypointSentence, "9600,8,N,1"));
    EXPECT_EQ(link_->Sim().Count(sim::Event::WaypointSentence), int(sent.size()));
    // One request for each waypoint, and the one that finds the list exhausted.
    EXPECT_EQ(link_->Sim().Count(sim::Event::WaypointRequestSent), int(sent.size()) + 1);
}

// A route number leaves the line at the configured settings and sends nothing
// to open the exchange; here the receiver's user starts it, so the receiver's
// requests are played by hand, each after the previous answer arrived.
TEST_F(TransferTest, TrimbleUploadAsRouteKeepsTheLine) {
    StartReceiver(DeviceTrimble);
    const std::vector<Waypoint> sent = SampleWaypoints(6);
    LineWatch watch(link_->Sim());
    PostUpload(link_->Receiver(), 1, sent);
    // Until the worker has taken the command it may still reset the cursor.
    ASSERT_TRUE(WaitUntil([&] { return link_->Receiver().linkCommand.load() == LinkNone; }));
    for (size_t i = 0; i < sent.size(); ++i) {
        const std::string ask = Request(int(i) + 1);
        link_->Sim().SendRaw(std::vector<uint8_t>(ask.begin(), ask.end()));
        ASSERT_TRUE(link_->Sim().WaitFor(sim::Event::WaypointSentence, int(i) + 1, kDeadline))
            << "no answer to request " << i + 1;
    }
    EXPECT_EQ(link_->Receiver().transferComplete.load(), 0) << "ended before the last request";
    const std::string last = Request(int(sent.size()) + 1);
    link_->Sim().SendRaw(std::vector<uint8_t>(last.begin(), last.end()));
    ASSERT_TRUE(WaitForTransfer(link_->Receiver(), true)) << link_->MessagesText();
    ExpectTrackingResumes();
    watch.Finish();
    EXPECT_EQ(watch.Changes(), (std::vector<std::string>{configured_}));
    ExpectTrimbleHolds(link_->Sim().TrimbleWaypoints(), sent);
    EXPECT_EQ(link_->Sim().Count(sim::Event::WaypointSentence), int(sent.size()));
}

}  // namespace
}  // namespace vexa::e2e
