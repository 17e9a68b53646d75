// Waypoint and route transfers through the control against a simulated Garmin
// GPS 45: the far side ends up with what was sent, the list with what it held,
// EndOfTransfer carries the result and TransferProgress follows the counter.
// Without a worker the wait stalls; the clock seam makes its 10 s pass at once.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "protocols/DeviceTable.h"
#include "tests/control/ControlFixture.h"
#include "tests/link/LinkTestSupport.h"

namespace vexa::test {
namespace {

// A semicircle is 180 / 2^31 degrees; the sender truncates.
constexpr double kSemicircle = 180.0 / 2147483648.0;

struct Point {
    double latitude, longitude;
};

// Points spread over the four quadrants.
std::vector<Point> Points(int count) {
    std::vector<Point> list;
    for (int i = 0; i < count; ++i) {
        const double lat = (i % 2 ? -1 : 1) * (1.25 + 7.123456 * i);
        const double lon = (i % 3 ? -1 : 1) * (2.5 + 14.987654 * i);
        list.push_back({std::fmod(lat, 89.9), std::fmod(lon, 179.9)});
    }
    return list;
}

std::string Name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "W%04d", i);
    return name;
}

struct Progress {
    int done, total;
};

class ControlTransferTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        QObject::connect(control_.get(), &CVEXACtrl::EndOfTransfer,
                         [this](bool ok) { ends_.push_back(ok); });
        QObject::connect(control_.get(), &CVEXACtrl::TransferProgress, [this](int done, int total) {
            progress_.push_back({done, total});
        });
    }

    // Tracks a simulated GPS 45 until it reports a fix. The line is not
    // paced, so that a thousand waypoints take no minutes.
    void Track() {
        sim::Options options;
        options.device = DeviceGarmin45;
        options.pace = false;
        StartSimulator(options);
        SaveSettings(DeviceGarmin45);
        ASSERT_TRUE(Control().Start(-1)) << Messages();
        ASSERT_TRUE(Pump([&] { return Control().Status() >= 2; })) << Messages();
    }

    void Fill(const std::vector<Point>& points) {
        Control().ClearWaypoints();
        for (const Point& p : points) ASSERT_TRUE(Control().AddWaypoint(p.latitude, p.longitude));
    }

    // The list as GetNextWaypoint hands it out from the start.
    std::vector<Point> List() {
        Control().RestartWaypoints();
        std::vector<Point> list;
        Point p{};
        while (Control().GetNextWaypoint(&p.latitude, &p.longitude)) list.push_back(p);
        return list;
    }

    static void ExpectSame(const std::vector<Point>& got, const std::vector<Point>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(got[i].latitude, want[i].latitude, 2 * kSemicircle);
            EXPECT_NEAR(got[i].longitude, want[i].longitude, 2 * kSemicircle);
        }
    }

    // Each report moves the counter on; the last one is the final count.
    void ExpectProgressTo(int last, int total) {
        if (last == 0) {
            EXPECT_TRUE(progress_.empty());
            return;
        }
        ASSERT_FALSE(progress_.empty());
        for (size_t i = 0; i < progress_.size(); ++i) {
            EXPECT_EQ(progress_[i].total, total);
            if (i > 0) {
                EXPECT_GT(progress_[i].done, progress_[i - 1].done);
            }
        }
        EXPECT_EQ(progress_.back().done, last);
    }

    std::vector<bool> ends_;
    std::vector<Progress> progress_;
    // Outlives the control, which TearDown destroys.
    FixedClock clock_{ClockReading{2024, 1, 1, 0, 0, 0, 0, false}};
};

class UploadTest : public ControlTransferTest, public ::testing::WithParamInterface<int> {};

TEST_P(UploadTest, ReceiverHoldsWhatWasSent) {
    const int count = GetParam();
    Track();
    sim_->SetWaypoints({});
    const std::vector<Point> sent = Points(count);
    Fill(sent);
    ASSERT_TRUE(Control().SendToDevice(-1)) << Messages();
    EXPECT_EQ(ends_, std::vector<bool>{true});
    ExpectProgressTo(count, count);

    // The upload ends once its closing packet is written; the receiver stores
    // the list once that packet has come through the line.
    ASSERT_TRUE(sim_->WaitFor(sim::Event::UploadComplete, 1, e2e::kDeadline));
    const std::vector<sim::Waypoint> held = sim_->Waypoints();
    ASSERT_EQ(held.size(), size_t(count));
    std::vector<Point> got;
    for (const sim::Waypoint& w : held) got.push_back({w.latitude, w.longitude});
    ExpectSame(got, sent);
    // The cursor stands at the end: nothing more to read until a restart.
    EXPECT_EQ(Control().GetWaypointCount(), count);
    ExpectSame(List(), sent);
    // Tracking goes on after the transfer.
    const int32_t bytes = Control().TotalBytes();
    EXPECT_TRUE(Pump([&] { return Control().TotalBytes() > bytes && Control().Status() >= 2; }));
}

INSTANTIATE_TEST_SUITE_P(Counts, UploadTest, ::testing::Values(0, 1, 1024));

class DownloadTest : public ControlTransferTest, public ::testing::WithParamInterface<int> {};

TEST_P(DownloadTest, ListHoldsWhatTheReceiverHeld) {
    const int count = GetParam();
    Track();
    const std::vector<Point> points = Points(count);
    std::vector<sim::Waypoint> held;
    for (int i = 0; i < count; ++i) held.push_back({Name(i), points[i].latitude, points[i].longitude});
    sim_->SetWaypoints(held);
    Fill(Points(3));  // emptied by the request
    ASSERT_TRUE(Control().GetFromDevice(-1)) << Messages();
    EXPECT_EQ(ends_, std::vector<bool>{true});
    ExpectProgressTo(count, -1);
    EXPECT_EQ(Control().GetWaypointCount(), count);
    // The cursor stands at the end of what arrived.
    EXPECT_FALSE(Control().GetNextWaypoint());
    EXPECT_EQ(Control().GetWaypointCount(), 0);
    for (const Point& p : points) Control().AddWaypoint(p.latitude, p.longitude);
    ExpectSame(List(), points);
}

INSTANTIATE_TEST_SUITE_P(Counts, DownloadTest, ::testing::Values(0, 1, 1024));

TEST_F(ControlTransferTest, RouteGoesUpAndComesBack) {
    Track();
    sim_->SetRoutes({});
    const std::vector<Point> sent = Points(7);
    Fill(sent);
    EXPECT_TRUE(Control().IsGarmin45());
    ASSERT_TRUE(Control().SendToDevice(5)) << Messages();
    ASSERT_TRUE(sim_->WaitFor(sim::Event::UploadComplete, 1, e2e::kDeadline));
    const std::vector<sim::Route> routes = sim_->Routes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].number, 5);
    std::vector<Point> got;
    for (const sim::Waypoint& w : routes[0].points) got.push_back({w.latitude, w.longitude});
    ExpectSame(got, sent);

    // Another route held beside it is left out of the download.
    sim::Route other;
    other.number = 6;
    other.points = {{"OTHER", 1, 2}, {"OTHER2", 3, 4}};
    sim_->SetRoutes({other, routes[0]});
    ASSERT_TRUE(Control().GetFromDevice(5)) << Messages();
    ExpectSame(List(), sent);
    EXPECT_EQ(ends_, (std::vector<bool>{true, true}));
}

TEST_F(ControlTransferTest, NamedRouteGoesUpAndComesBackWithItsNames) {
    Track();
    sim_->SetRoutes({});
    const char* names[] = {"HOME", "CORNER", "OFFICE"};
    for (int i = 0; i < 3; ++i) {
        CVEXACtrl::NamedWaypoint p;
        p.latitude = 42.5 + 0.01 * i;
        p.longitude = -71.5;
        p.name = QString::fromLatin1(names[i]);
        p.comment = QStringLiteral("STOP %1").arg(i);
        ASSERT_TRUE(Control().AddNamedWaypoint(p));
    }
    Control().SetRouteName(QStringLiteral("TO WORK"));
    ASSERT_TRUE(Control().SendToDevice(2)) << Messages();
    ASSERT_TRUE(sim_->WaitFor(sim::Event::UploadComplete, 1, e2e::kDeadline));
    const std::vector<sim::Route> routes = sim_->Routes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].comment, "TO WORK");
    ASSERT_EQ(routes[0].points.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(routes[0].points[i].name, names[i]);
        EXPECT_EQ(routes[0].points[i].comment, "STOP " + std::to_string(i));
    }

    Control().ClearWaypoints();
    ASSERT_TRUE(Control().GetFromDevice(2)) << Messages();
    EXPECT_EQ(Control().RouteName(), QStringLiteral("TO WORK"));
    Control().RestartWaypoints();
    CVEXACtrl::NamedWaypoint got;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Control().GetNextNamedWaypoint(&got)) << i;
        EXPECT_EQ(got.name, QString::fromLatin1(names[i]));
        EXPECT_EQ(got.comment, QStringLiteral("STOP %1").arg(i));
    }
}

TEST_F(ControlTransferTest, WithoutAWorkerBothStall) {
    FixedClock& clock = clock_;
    clock.SetUnixSeconds(1704067200);
    SetClock(&clock);
    Fill(Points(4));
    const int64_t from = clock.UnixSeconds();
    {
        RunningClock running(clock);
        EXPECT_FALSE(Control().SendToDevice(-1));
        EXPECT_GE(clock.UnixSeconds() - from, 10);
        EXPECT_FALSE(Control().GetFromDevice(3));
    }
    EXPECT_EQ(ends_, (std::vector<bool>{false, false}));
    EXPECT_TRUE(progress_.empty());
    EXPECT_EQ(Receiver().transferComplete.load(), 1);
    EXPECT_EQ(Receiver().routeNumber.load(), 3);
    // The download emptied the list; the command that nobody took is
    // withdrawn, so that no worker started later serves it.
    EXPECT_EQ(Control().GetWaypointCount(), 0);
    EXPECT_EQ(Receiver().linkCommand.load(), LinkNone);
    ASSERT_TRUE(Control().Start(0));
    EXPECT_EQ(Receiver().linkCommand.load(), LinkNone);
    Control().Stop();
}

// The host gives up on a transfer while its receiver is unplugged and fills
// its list again. The receiver plugged back in is not asked for that
// transfer: the list stays as the host left it, and the line at the
// configured settings.
class ReplugTest : public ControlTransferTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReplugTest, AFailedTransferIsNotServedWhenTheReceiverComesBack) {
    const bool upload = GetParam();
    sim::Options options;
    options.device = DeviceGarmin45;
    StartSimulator(options);
    SaveSettings(DeviceGarmin45);
    // A name of its own, as udev gives one, which goes when it is unplugged.
    const std::filesystem::path name = config_.Path() / "ttyGPS";
    ASSERT_TRUE(PointLink(name, sim_->SlavePath()));
    ASSERT_TRUE(profile::WriteString("Ports", "COM1", name.string()));
    ASSERT_TRUE(Control().Start(-1)) << Messages();
    ASSERT_TRUE(Pump([&] { return Control().Status() >= 2; })) << Messages();

    ASSERT_EQ(::unlink(name.c_str()), 0);
    sim_->Stop();
    ASSERT_TRUE(Pump([&] { return Control().Status() == 0; }));
    Fill(Points(3));
    FixedClock& clock = clock_;
    SetClock(&clock);
    {
        RunningClock running(clock);
        EXPECT_FALSE(upload ? Control().SendToDevice(5) : Control().GetFromDevice(-1));
    }
    EXPECT_EQ(ends_, std::vector<bool>{false});
    const std::vector<Point> filled = Points(4);
    if (!upload) Fill(filled);
    const int32_t bytes = Control().TotalBytes();

    sim::Simulator back(options);
    std::string error;
    ASSERT_TRUE(back.Start(&error)) << error;
    ASSERT_TRUE(PointLink(name, back.SlavePath()));
    ASSERT_TRUE(Pump([&] { return Control().Status() >= 2 && Control().TotalBytes() > bytes; }))
        << Messages();
    ExpectSame(List(), upload ? Points(3) : filled);
    EXPECT_EQ(Receiver().linkCommand.load(), LinkNone);
    // Nothing gone out unasked: the worker is stopped before the receiver
    // leaves, and the name with it.
    Control().Stop();
    ::unlink(name.c_str());
    EXPECT_EQ(back.Count(sim::Event::GarminPacket), 0);
    EXPECT_EQ(back.Count(sim::Event::LineMismatch), 0);
}

INSTANTIATE_TEST_SUITE_P(Directions, ReplugTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Upload" : "Download"; });

}  // namespace
}  // namespace vexa::test
