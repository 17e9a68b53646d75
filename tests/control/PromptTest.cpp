// What the control offers hosts that publish fixes as they come: RecordChanged
// for each read that changed the values, prompt reads and quick transfers
// chosen by the host, and controls destroyed together that all stop.

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QObject>

#include <cstdio>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "protocols/Codec.h"
#include "protocols/DeviceTable.h"

namespace vexa::test {
namespace {

// "$GPRMC,083000,A,4230.000,N,07130.000,W,..." at `hhmmss`.
std::string Rmc(const char* hhmmss) {
    const std::string body = std::string("GPRMC,") + hhmmss + ",A,4230.000,N,07130.000,W,012.5,045.0,251226,,";
    char sum[4];
    std::snprintf(sum, sizeof sum, "%02X", NmeaChecksum(body));
    return "$" + body + "*" + sum + "\r\n";
}

// The control on a pseudo-terminal whose far side the test writes itself.
class PromptTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        char path[128] = {};
        int slave = -1;
        ASSERT_EQ(openpty(&master_, &slave, path, nullptr, nullptr), 0);
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        ::close(slave);  // the worker opens it by name
        std::ofstream(SettingsFile(), std::ios::binary)
            << "[Init]\ndevice=7\nport=0\nstate=0\nlat=42 30\nlon=-71 30\n[Ports]\nCOM1=" << path << "\n";
        QObject::connect(&Control(), &CVEXACtrl::RecordChanged,
                         [this] { told_.push_back(Control().Time().toStdString()); });
    }
    void TearDown() override {
        ControlTest::TearDown();
        if (master_ >= 0) ::close(master_);
    }
    void Send(const std::string& text) {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    int master_ = -1;
    std::vector<std::string> told_;
};

TEST_F(PromptTest, RecordChangedFiresForEachReadThatChangedTheValues) {
    Control().SetPromptReads(true);
    ASSERT_TRUE(Control().Start(-1));
    const std::string first = Rmc("083000");
    Send(first);
    ASSERT_TRUE(Pump([&] { return told_.size() == 1; })) << Messages();
    EXPECT_EQ(told_[0], "08:30:00");
    // The same sentence again changes nothing; the next second does.
    Send(first);
    ASSERT_TRUE(Pump([&] { return Control().TotalBytes() == static_cast<int32_t>(2 * first.size()); }));
    Send(Rmc("083001"));
    ASSERT_TRUE(Pump([&] { return !told_.empty() && told_.back() == "08:30:01"; }));
    EXPECT_EQ(told_, (std::vector<std::string>{"08:30:00", "08:30:01"}));
}

// The default reads keep their window, and RecordChanged comes all the same.
TEST_F(PromptTest, RecordChangedAlsoFollowsTheDefaultReads) {
    ASSERT_TRUE(Control().Start(-1));
    Send(Rmc("090000"));
    ASSERT_TRUE(Pump([&] { return told_.size() == 1; })) << Messages();
    EXPECT_EQ(told_[0], "09:00:00");
    Control().Stop();
    // Nothing is told of a control that has stopped.
    const size_t before = told_.size();
    Pump([] { return false; }, 200ms);
    EXPECT_EQ(told_.size(), before);
}

TEST_F(ControlTest, QuickTransfersAreOffUnlessAskedFor) {
    EXPECT_FALSE(Control().QuickTransfers());
    ASSERT_TRUE(profile::WriteString("Transfers", "quick", "1"));
    EXPECT_TRUE(Control().QuickTransfers());
    ASSERT_TRUE(profile::WriteString("Transfers", "quick", "0"));
    EXPECT_FALSE(Control().QuickTransfers());
    Control().SetQuickTransfers(true);
    EXPECT_TRUE(Control().QuickTransfers());
}

// Destroyed together, as a window closing with them, every control stops:
// each port is closed and the position saved.
TEST_F(ControlTest, ControlsDestroyedTogetherAllStop) {
    constexpr int kControls = 4;
    std::vector<std::unique_ptr<sim::Simulator>> sims;
    {
        QObject window;
        for (int i = 0; i < kControls; ++i) {
            sim::Options options;
            options.device = DeviceGenericNmea;
            sims.push_back(std::make_unique<sim::Simulator>(options));
            std::string error;
            ASSERT_TRUE(sims.back()->Start(&error)) << error;
            std::ofstream(SettingsFile(), std::ios::binary)
                << "[Init]\ndevice=7\nport=0\nstate=0\nlat=42 30\nlon=-71 30\n[Ports]\nCOM1="
                << sims.back()->SlavePath() << "\n";
            auto* control = new CVEXACtrl(&window);
            ASSERT_TRUE(control->Start(-1));
            // Its port is open before COM1 names the next one.
            ASSERT_TRUE(sims.back()->WaitFor(sim::Event::PeerConnected, 1, e2e::kDeadline));
        }
    }
    FinishPendingStops();
    for (int i = 0; i < kControls; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sims[static_cast<size_t>(i)]->WaitFor(sim::Event::PeerDisconnected, 1, e2e::kDeadline));
    }
    EXPECT_NE(Saved("lat"), "42 30");
    for (auto& s : sims) s->Stop();
}

}  // namespace
}  // namespace vexa::test
