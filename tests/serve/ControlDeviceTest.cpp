// What the control tells a host that republishes its fixes: the receiver
// type's name, its port's device path, and the channel counts of the types
// that report them.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "control/core/LogRecord.h"
#include "protocols/DeviceTable.h"
#include "tests/control/ControlFixture.h"

namespace vexa::test {
namespace {

// Runs the control against a simulated receiver on a device path and checks what a host can ask of
// it: names, channel counts, line settings and the raw units. Each test starts the simulator,
// saves matching settings, starts the control, then pumps until a condition holds, because the
// data arrives only as the receiver sends it. The queries are tested on both sides of their valid
// span, before Start or after Stop as well as while running. The fixture's simulator and control
// are reused across the cases of a loop, so each pass stops both before the next begins.
class ServeControlDevice : public ControlTest {};

TEST_F(ServeControlDevice, NamesNothingBeforeStart) {
    EXPECT_TRUE(Control().DeviceName().isEmpty());
    EXPECT_TRUE(Control().DevicePath().isEmpty());
    // The odd starting value shows that a refused call leaves the caller's variables alone: a zero
    // written by mistake would not equal -7.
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
        // Counts of zero are not accepted as the report, so the wait goes on until the sum is
        // positive.
        if (c.counts) {
            // The counts come with the receiver's channel report, after its fixes.
            ASSERT_TRUE(Pump([&] { return Control().ChannelCounts(&v, &e, &n) && v + e + n > 0; }))
                << c.device << " " << Messages();
            // The receiver's fields are compared under its lock, which is released at the end of
            // this branch, before the control is called again.
            std::lock_guard guard(Receiver().lock);
            EXPECT_EQ(v, Receiver().satellitesV);
            EXPECT_EQ(e, Receiver().satellitesE);
            EXPECT_EQ(n, Receiver().satellitesN);
        } else {
            // Waiting for status 3 first means the refusal below comes from the receiver type and
            // not from a lack of data.
            ASSERT_TRUE(Pump([&] { return Control().Status() == 3; })) << Messages();
            EXPECT_FALSE(Control().ChannelCounts(&v, &e, &n));
            EXPECT_EQ(v, -1);
        }
        // Null pointers are allowed, so a host can ask just whether counts exist.
        EXPECT_TRUE(Control().ChannelCounts(nullptr, nullptr, nullptr) == c.counts);
        Control().Stop();
        // The simulator is still running here, so it is the control's Stop alone that ends the
        // counts.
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
    // Live counts must exist first; otherwise the false result after PlayLog would prove nothing.
    ASSERT_TRUE(Pump([&] { return Control().ChannelCounts(nullptr, nullptr, nullptr); })) << Messages();
    const std::string log = (config_.Path() / "drive.log").string();
    {
        // The inner block closes the stream, so all three records are written out before PlayLog
        // opens the file.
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

// What a position server's raw clients get: each checked unit as the
// receiver sent it, only while a host asked; and the line it came on.
TEST_F(ServeControlDevice, PassesTheReceiversUnitsOnAsTheyCameOnlyWhenAsked) {
    // The Rockwell row differs from the others in both speed and parity, so a fixed answer of 4800
    // and N would fail.
    struct {
        int device;
        int32_t baud;
        char parity;
        uint8_t first;  // of the units of the receiver's stream
    } const cases[] = {
        {DeviceGenericNmea, 4800, 'N', '$'}, {DeviceRockwell, 9600, 'O', 0xFF}, {DeviceGarmin45, 4800, 'N', '$'}};
    for (const auto& c : cases) {
        sim::Options options;
        options.device = c.device;
        StartSimulator(options);
        // A latitude of 0x1010 semicircles: its packet carries DLEs, stuffed on the wire.
        sim_->SetWaypoints({{"DLE", 4112 * 180.0 / 2147483648.0, 1.0}});
        SaveSettings(c.device);
        int32_t baud = -1, stopBits = -1;
        char parity = '?';
        EXPECT_FALSE(Control().LineInUse(&baud, &parity, &stopBits));
        ASSERT_TRUE(Control().Start(-1)) << Messages();
        // The connection ends with this object at the close of each pass, so handlers do not pile
        // up from case to case.
        QObject context;
        std::vector<QByteArray> units;
        QObject::connect(&Control(), &CVEXACtrl::PassthroughReady, &context, [&] {
            for (const QByteArray& unit : Control().TakePassthrough()) units.push_back(unit);
        });
        // Over 300 bytes have come in by now, so there was something to keep had the control been
        // collecting unasked.
        ASSERT_TRUE(Pump([&] { return Control().Status() >= 1 && Control().TotalBytes() > 300; })) << Messages();
        EXPECT_TRUE(Control().TakePassthrough().isEmpty()) << "kept though nobody asked";
        ASSERT_TRUE(Control().LineInUse(&baud, &parity, &stopBits));
        EXPECT_EQ(baud, c.baud);
        EXPECT_EQ(parity, c.parity);
        EXPECT_EQ(stopBits, 1);

        Control().SetPassthrough(true);
        ASSERT_TRUE(Pump([&] { return units.size() >= 6; })) << c.device;
        if (c.device == DeviceGarmin45) {
            // A download brings Garmin packets, stuffed as they were sent.
            EXPECT_TRUE(Control().GetFromDevice(-1)) << Messages();
            // Picks up units from the download that the handler has not already taken.
            for (const QByteArray& unit : Control().TakePassthrough()) units.push_back(unit);
        }
        Control().SetPassthrough(false);
        // Copied after the last unit was collected, so the bytes of every unit are already in it.
        const std::vector<uint8_t> sent = sim_->SentBytes();
        const std::string wire(sent.begin(), sent.end());
        int packets = 0, stuffed = 0;
        for (const QByteArray& unit : units) {
            ASSERT_FALSE(unit.isEmpty());
            const uint8_t first = static_cast<uint8_t>(unit[0]);
            EXPECT_TRUE(first == c.first || (c.device == DeviceGarmin45 && first == 0x10)) << unit.toHex().constData();
            if (first == '$') {
                EXPECT_TRUE(unit.endsWith("\r\n")) << unit.constData();
            }
            packets += first == 0x10;
            // A data byte 0x10 is doubled on the wire, so the waypoint's latitude bytes 10 10
            // travel as 10 10 10 10; a pair inside the unit shows the stuffing was kept.
            stuffed += first == 0x10 && unit.contains(QByteArray("\x10\x10", 2));
            EXPECT_NE(wire.find(unit.toStdString()), std::string::npos)
                << "not as the receiver sent it: " << unit.toHex().constData();
        }
        // Checks both directions: the GPS 45 must yield at least one packet, the other two none.
        EXPECT_EQ(packets > 0, c.device == DeviceGarmin45) << packets;
        EXPECT_EQ(stuffed > 0, c.device == DeviceGarmin45) << stuffed;
        Control().Stop();
        EXPECT_FALSE(Control().LineInUse(nullptr, nullptr, nullptr));
        sim_->Stop();
    }
}

}  // namespace
}  // namespace vexa::test
