// A reader on another thread, taking the record's lock as the control does,
// never sees half of one decoded unit and half of another.

#include <atomic>
#include <thread>

#include "DecoderFixture.h"

namespace vexa::test {
namespace {

TEST(RecordLock, ReadersSeeWholeUnits) {
    CGpsReceiver rx;
    DecoderState st;
    rx.linkDevice = DeviceGenericNmea;
    SetStartPosition(rx.config, 10, -10);
    rx.latitude = rx.candidateLatitude = 10;
    rx.longitude = rx.candidateLongitude = -10;
    // Two fixes whose latitude, longitude, elevation and speed each belong together.
    const std::string a = Nmea("GPGGA,120000,1100.000,N,01100.000,W,1,08,0.9,100.0,M,,,,") + Nmea("GPGSA,A,3") +
                          Nmea("GPRMC,120000,A,1100.000,N,01100.000,W,10.0,90.0,010120,,");
    const std::string b = Nmea("GPGGA,120001,1200.000,N,01200.000,W,1,08,0.9,200.0,M,,,,") + Nmea("GPGSA,A,2") +
                          Nmea("GPRMC,120001,A,1200.000,N,01200.000,W,20.0,180.0,010120,,");
    std::atomic<bool> done{false};
    int mismatches = 0, reads = 0;
    std::thread reader([&] {
        while (!done.load()) {
            rx.lock.Lock();
            double lat = rx.latitude, lon = rx.longitude, speed = rx.speed, heading = rx.heading;
            rx.lock.Unlock();
            ++reads;
            bool whole = (lat == 10 && lon == -10) || (lat == 11 && lon == -11) || (lat == 12 && lon == -12);
            bool motion = (speed == 0 && heading == 0) || (speed == 10 * 1.1508 && heading == 90) ||
                          (speed == 20 * 1.1508 && heading == 180);
            if (!whole || !motion) ++mismatches;
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const std::string& s = i % 2 ? b : a;
        DecodeInput(rx, st, reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    }
    done = true;
    reader.join();
    EXPECT_EQ(mismatches, 0) << "of " << reads << " reads";
    EXPECT_EQ(rx.latitude, 12.0);
    EXPECT_EQ(rx.status.load(), 2);
}

}  // namespace
}  // namespace vexa::test
