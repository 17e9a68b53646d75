// The Monitor's refresh while a worker writes the record: each refresh shows
// one consistent copy, and the lock is all that orders the two threads.
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "control/MonitorDlg.h"
#include "receiver/GpsReceiver.h"

namespace vexa {
namespace {

std::string Shown(CMonitorDlg& d, int id) {
    return d.findChild<QLabel*>(QStringLiteral("ctl%1").arg(id))->text().toStdString();
}

TEST(MonitorRefreshTest, EachRefreshShowsOneUpdateOfTheRecord) {
    CGpsReceiver receiver;
    receiver.linkDevice = 0;
    CMonitorDlg dialog(&receiver);
    dialog.show();

    std::atomic<bool> started{false};
    // The decoder's way: one unit is applied under the lock as a whole.
    // Stopped and joined however the test ends.
    std::jthread worker([&](std::stop_token stop) {
        for (int k = 1; !stop.stop_requested(); ++k) {
            std::lock_guard<CCriticalSection> hold(receiver.lock);
            const int degrees = k % 80;
            receiver.status = 3;
            receiver.latitude = degrees;
            receiver.longitude = -degrees;
            receiver.speed = degrees;
            std::snprintf(receiver.gpsTime, kTextSize, "%02d:00:00", degrees);
            receiver.satellitesV = degrees;
            receiver.satellitesE = degrees;
            receiver.satellitesN = degrees;
            started = true;
        }
    });

    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 10000)) << "the worker never wrote";
    int consistent = 0;
    for (int i = 0; i < 300; ++i) {
        dialog.OnTimer();
        const std::string lat = Shown(dialog, CMonitorDlg::IdLatitude);
        const std::string whole = lat.substr(0, lat.find("\u00b0"));
        if (Shown(dialog, CMonitorDlg::IdStatus) != "GOOD") continue;  // copied before the first write
        ++consistent;
        EXPECT_EQ(Shown(dialog, CMonitorDlg::IdLongitude), (whole == "0" ? "" : "-") + lat);
        EXPECT_EQ(Shown(dialog, CMonitorDlg::IdSpeed), whole + ".000000");
        EXPECT_EQ(Shown(dialog, CMonitorDlg::IdTime).substr(0, 2),
                  (whole.size() == 1 ? "0" : "") + whole);
        EXPECT_EQ(Shown(dialog, CMonitorDlg::IdChannels),
                  "V=" + whole + " E=" + whole + " N=" + whole);
        if (HasFailure()) break;
    }
    worker.request_stop();
    worker.join();
    dialog.OnTimer();
    EXPECT_EQ(Shown(dialog, CMonitorDlg::IdStatus), "GOOD");
    EXPECT_GT(consistent, 0);
}

}  // namespace
}  // namespace vexa
