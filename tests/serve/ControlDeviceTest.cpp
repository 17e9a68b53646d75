// What the control tells a host that republishes its fixes: the receiver
// type's name, its port's device path, and the channel counts of the types
// that report them.

#include <gtest/gtest.h>

#include <fstream>

#include "control/LogRecord.h"
#include "protocols/DeviceTable.h"
#include "tests/control/ControlFixture.h"

namespace vexa::test {
namespace {

class ServeControlDevice : public ControlTest {};

TEST_F(ServeControlDevice, NamesNothingBeforeStart) {
    EXPECT_TRUE(Control().DeviceName().isEmpty());
    EXPECT_TRUE(Control().DevicePath().isEmpty());
    int32_t v = -7, e = -7, n = -7;
    EXPECT_FALSE(Control().ChannelCounts(&v, &e, &n));
    EXPECT_EQ(v, -7);
    EXPECT_EQ(e, -7);
    EXPECT_EQ(n, -7);
}

TEST_F(ServeControlDevice, NamesTheReceiverAndCountsItsChannels) {
    struct {
        int device;
        bool counts;
    } const cases[] = {{DeviceOmbrix, true}, {DeviceKetavo, true}, {DeviceGenericNmea, false}};
    for (const auto& c : cases) {
        sim::Options options;
        options.device = c.device;
        StartSimulator(options);
        SaveSettings(c.device);
        ASSERT_TRUE(Control().Start(-1)) << Messages();
        EXPECT_EQ(Control().DeviceName().toStdString(), FindDevice(c.device)->name);
        EXPECT_EQ(Control().DevicePath().toStdString(), sim_->SlavePath());
        int32_t v = -1, e = -1, n = -1;
        if (c.counts) {
            // The counts come with the receiver's channel report, after its fixes.
            ASSERT_TRUE(Pump([&] { return Control().ChannelCounts(&v, &e, &n) && v + e + n > 0; }))
                << c.device << " " << Messages();
            std::lock_guard guard(Receiver().lock);
            EXPECT_EQ(v, Receiver().satellitesV);
            EXPECT_EQ(e, Receiver().satellitesE);
            EXPECT_EQ(n, Receiver().satellitesN);
        } else {
            ASSERT_TRUE(Pump([&] { return Control().Status() == 3; })) << Messages();
            EXPECT_FALSE(Control().ChannelCounts(&v, &e, &n));
            EXPECT_EQ(v, -1);
        }
        EXPECT_TRUE(Control().ChannelCounts(nullptr, nullptr, nullptr) == c.counts);
        Control().Stop();
        EXPECT_FALSE(Control().ChannelCounts(&v, &e, &n)) << "counts after Stop";
        sim_->Stop();
    }
}

TEST_F(ServeControlDevice, CountsNoChannelsWhileALogPlays) {
    sim::Options options;
    options.device = DeviceOmbrix;
    StartSimulator(options);
    SaveSettings(DeviceOmbrix);
    ASSERT_TRUE(Control().Start(-1)) << Messages();
    ASSERT_TRUE(Pump([&] { return Control().ChannelCounts(nullptr, nullptr, nullptr); })) << Messages();
    const std::string log = (config_.Path() / "drive.log").string();
    {
        std::ofstream out(log, std::ios::binary);
        for (int i = 0; i < 3; ++i) {
            LogRecord r;
            r.status = 3;
            r.latitude = 10 + i;
            r.longitude = 20;
            r.timeStamp = 1110204309 + i;
            LogRecordBytes b;
            EncodeLogRecord(r, b);
            out.write(reinterpret_cast<const char*>(b), sizeof b);
        }
    }
    ASSERT_TRUE(Control().PlayLog(QString::fromStdString(log), 1));
    EXPECT_FALSE(Control().ChannelCounts(nullptr, nullptr, nullptr));
    Control().Stop();
}

}  // namespace
}  // namespace vexa::test
