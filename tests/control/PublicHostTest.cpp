// A host as a third party writes it: it includes the control's public header
// and nothing else of the project, and reaches the control only through its
// members, Invoke and its signals. It plays a log it wrote itself, with the
// real timers, tracks a port that is not there, and finds the saved position
// in the settings file.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/VEXACtrl.h"

namespace {

// The log's 56 bytes, little-endian, as the host's own code would write them.
std::string Record(int32_t status, double lat, double lon, int32_t stamp) {
    std::string out(56, '\0');
    const auto put = [&](size_t at, uint64_t v, int size) {
        for (int i = 0; i < size; ++i) out[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
    };
    const auto real = [&](size_t at, double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        put(at, bits, 8);
    };
    put(0, uint32_t(status), 4);
    real(8, lat);
    real(16, lon);
    real(24, 100.0);
    real(32, 90.0);
    real(40, 3.0);
    put(48, uint32_t(stamp), 4);
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PublicHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        setenv("VEXA_CONFIG_DIR", dir_.path().toLocal8Bit().constData(), 1);
        std::ofstream(Ini()) << "[Ports]\nCOM1=" << dir_.filePath("no-port").toStdString() << "\n";
    }
    void TearDown() override { unsetenv("VEXA_CONFIG_DIR"); }
    std::string Ini() const { return dir_.filePath("vexa32.ini").toStdString(); }

    // Runs the event loop until `done` holds, for at most `ms`.
    static bool RunUntil(const std::function<bool()>& done, int ms = 20000) {
        QEventLoop loop;
        QTimer poll, limit;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done()) loop.quit();
        });
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(10);
        limit.start(ms);
        if (!done()) loop.exec();
        return done();
    }

    QTemporaryDir dir_;
};

TEST_F(PublicHostTest, PlaysTracksAndSavesThroughThePublicInterface) {
    int argc = 1;
    char name[] = "public-host";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    vexa::CVEXACtrl control;
    std::string events;
    QObject::connect(&control, &vexa::CVEXACtrl::Tick, [&] { events += 'T'; });
    QObject::connect(&control, &vexa::CVEXACtrl::EndOfLog, [&] { events += 'L'; });

    const std::string log = dir_.filePath("trip.log").toStdString();
    std::ofstream(log, std::ios::binary)
        << Record(3, 42.5, -71.25, 1110204309) << Record(2, 42.75, -71.5, 1110204310);
    ASSERT_TRUE(control.PlayLog(QString::fromStdString(log), 1));
    EXPECT_EQ(control.Latitude(), 42.5);
    EXPECT_EQ(control.Date(), "03/07/05");
    EXPECT_EQ(control.Time(), "14:05:09");
    EXPECT_FALSE(control.AtEndOfLog());
    ASSERT_TRUE(RunUntil([&] { return events.find('T', events.find('L')) != std::string::npos; }))
        << events;
    EXPECT_EQ(events.substr(0, events.find('L') + 2).back(), 'T');  // EndOfLog, then the Tick
    EXPECT_TRUE(control.AtEndOfLog());
    EXPECT_EQ(control.Latitude(), 42.75);
    EXPECT_EQ(control.Status(), 2);
    EXPECT_EQ(control.Invoke("Time").value, vexa::Variant(QString("14:05:10")));

    control.Stop();
    const std::string ini = ReadAll(Ini());
    EXPECT_NE(ini.find("lat=42.750000"), std::string::npos) << ini;
    EXPECT_NE(ini.find("lon=-71.500000"), std::string::npos) << ini;

    // The waypoint list through Invoke, by name and by id.
    const vexa::Variant point[] = {vexa::Variant(1.5), vexa::Variant(2.5)};
    EXPECT_EQ(control.Invoke("AddWaypoint", point).value, vexa::Variant(true));
    EXPECT_EQ(control.Invoke(20).value, vexa::Variant(int32_t{1}));
    const vexa::InvokeResult wrong = control.Invoke("AddWaypoint");
    EXPECT_FALSE(wrong.Ok());
    EXPECT_FALSE(wrong.message.isEmpty());

    // Tracking a port that is not there starts, and shows only in Status.
    ASSERT_TRUE(control.Start(0));
    EXPECT_EQ(control.Status(), 0);
    EXPECT_EQ(control.TotalBytes(), 0);
    control.Stop();
}

}  // namespace
