/*
 * Checks the receiver's record around a run and the configuration that feeds it. SetStartPosition
 * stores a position in a ReceiverConfig as numbers and as text; TakeOverConfiguration and
 * PrepareRun bring that into a CGpsReceiver, Reset clears the run's values there, and TakeSnapshot
 * copies the shown values out into a Fix. The record is shared between threads, so a writer holds
 * its lock while changing values that belong together.
 */
#include <utility>
#include <type_traits>
#include <cmath>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "receiver/ReceiverConfig.h"

using namespace vexa;

TEST(ReceiverConfig, PortNames) {
    // The index counts from 0 while the names count from 1. An index outside the ports gives an
    // empty name, not an error.
    EXPECT_EQ(PortName(0), "COM1");
    EXPECT_EQ(PortName(3), "COM4");
    EXPECT_TRUE(PortName(4).empty());
    EXPECT_TRUE(PortName(-1).empty());
}

// The texts are whole degrees followed by minutes with three decimals, two digits of degrees for
// latitude and three for longitude. 42.5 is 42 degrees and 0.5 * 60 = 30 minutes, so "4230.000";
// 0.01 is 0.6 minutes, so "00000.600". The sign shows only in the hemisphere letter. Minutes that
// round to 60.000 carry into the degrees: 42.9999999 gives "4300.000", never "4260.000".
TEST(ReceiverConfig, StartPositionTexts) {
    struct Case {
        double lat, lon;
        const char *latText, *lonText;
        char ns, ew;
    } cases[] = {
        {42.5, -71.5, "4230.000", "07130.000", 'N', 'W'},
        {-33.25, 151.2, "3315.000", "15112.000", 'S', 'E'},
        {0.5, 0.01, "0030.000", "00000.600", 'N', 'E'},
        {42.9999999, -179.99999999, "4300.000", "18000.000", 'N', 'W'},  // minutes carry
        {-45.25, 122.75, "4515.000", "12245.000", 'S', 'E'},
    };
    for (const Case& c : cases) {
        ReceiverConfig config;
        SetStartPosition(config, c.lat, c.lon);
        EXPECT_STREQ(config.latitudeText, c.latText) << c.lat;
        EXPECT_STREQ(config.longitudeText, c.lonText) << c.lon;
        EXPECT_EQ(config.latitudeHemisphere, c.ns);
        EXPECT_EQ(config.longitudeHemisphere, c.ew);
        // The numbers keep their sign and full precision; only the texts are rounded.
        EXPECT_EQ(config.latitude, c.lat);
        EXPECT_EQ(config.longitude, c.lon);
    }
}

TEST(ReceiverConfig, ImpossibleDegreesNeverOverrunTheText) {
    char text[20];
    EXPECT_GT(FormatDegreesMinutes(1e300, 3, text, sizeof text), 0);
    // 0.9999999 of a degree rounds to 60.000 minutes and carries, so 999 becomes 1000 degrees. The
    // text is then one digit wider than three-digit degrees normally need, and the sign is
    // dropped.
    EXPECT_GT(FormatDegreesMinutes(-999.9999999, 3, text, sizeof text), 0);
    EXPECT_STREQ(text, "100000.000");
    // "4230.000" is eight characters, nine with the ending zero. A buffer of 8 is refused with 0
    // rather than given a shortened text.
    EXPECT_EQ(FormatDegreesMinutes(42.5, 2, text, 8), 0);  // needs 9 with the zero
}

TEST(ReceiverRecord, ConstructionAndReset) {
    CGpsReceiver r;
    EXPECT_EQ(r.linkDevice, -1);
    EXPECT_EQ(r.portHandle, nullptr);
    // The fields get values unlike those of a new record, so that after Reset a kept field can be
    // told from a cleared one.
    r.latitude = 42.5;
    r.longitude = -71.5;
    r.candidateLatitude = 42.4;
    r.elevation = 100;
    r.speed = 3;
    r.heading = 90;
    std::strcpy(r.gpsDate, "07/04/98");
    std::strcpy(r.gpsTime, "12:30:00");
    r.status = 3;
    r.totalBytes = 99;
    r.positionAcquired = 1;
    r.initPending = 1;
    r.messagesSinceHandshake = 4;
    r.satellitesN = 5;
    r.linkCommand = LinkSendRoute;
    r.ackPending = 1;
    r.transferComplete = 1;
    r.waypointCount = 7;
    r.linkDevice = 3;
    r.stopRequested = 1;
    r.threadRunning = 1;
    r.Reset();
    // The last position, the configuration and the transfer state survive.
    EXPECT_EQ(r.latitude, 42.5);
    EXPECT_EQ(r.longitude, -71.5);
    EXPECT_EQ(r.candidateLatitude, 42.4);
    EXPECT_EQ(r.initPending, 1);
    EXPECT_EQ(r.messagesSinceHandshake, 4);
    EXPECT_EQ(r.transferComplete, 1);
    EXPECT_EQ(r.waypointCount, 7);
    // The device chosen stays 3 and does not go back to the -1 of a new record.
    EXPECT_EQ(r.linkDevice, 3);
    // The run's values start afresh.
    EXPECT_EQ(r.elevation, 0.0);
    EXPECT_EQ(r.speed, 0.0);
    EXPECT_EQ(r.heading, 0.0);
    EXPECT_STREQ(r.gpsDate, "");
    EXPECT_STREQ(r.gpsTime, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.totalBytes, 0);
    EXPECT_EQ(r.positionAcquired, 0);
    EXPECT_EQ(r.satellitesN, 0);
    EXPECT_EQ(r.linkCommand, LinkNone);
    EXPECT_EQ(r.ackPending, 0);
    EXPECT_EQ(r.stopRequested, 0);
    EXPECT_EQ(r.threadRunning, 0);
}

TEST(ReceiverRecord, PrepareRunTakesTheConfigurationOverAndStartsAfresh) {
    CGpsReceiver r;
    // The old position, status and device all differ from the configuration's, so each check below
    // shows whether its value was replaced or left.
    r.latitude = r.candidateLatitude = 1;
    r.longitude = r.candidateLongitude = 2;
    r.status = 3;
    r.totalBytes = 50;
    r.linkDevice = 7;
    ReceiverConfig config{};
    config.deviceIndex = DeviceRockwell;
    config.portIndex = 2;
    std::strcpy(config.settings, "9600,8,O,1");
    std::strcpy(config.dateText, "221226");
    SetStartPosition(config, -33.25, 151.0);

    // Sets both the position and the candidate position from the start position, so neither keeps
    // a value from the run before.
    TakeOverConfiguration(r, config);
    // Field by field: the padding between the fields is no part of the copy.
    EXPECT_EQ(DescribeConfig(r.config), DescribeConfig(config));
    EXPECT_EQ(r.latitude, -33.25);
    EXPECT_EQ(r.candidateLatitude, -33.25);
    EXPECT_EQ(r.longitude, 151.0);
    EXPECT_EQ(r.candidateLongitude, 151.0);
    EXPECT_EQ(r.linkDevice, DeviceRockwell);
    EXPECT_EQ(r.status, 3) << "taking over alone leaves the run's values";

    // Does the takeover and clears the run's values as well. The position must come out as the
    // configured one, not as zero.
    PrepareRun(r, config);
    EXPECT_EQ(r.linkDevice, DeviceRockwell);
    EXPECT_EQ(r.latitude, -33.25);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.totalBytes, 0);
}

TEST(ReceiverRecord, SnapshotCopiesTheShownValuesAndEndsItsTexts) {
    CGpsReceiver r;
    // The three satellite counts differ, and the candidate position is 0.1 off the position, so a
    // value copied from the wrong field shows.
    r.status = 2;
    r.latitude = 42.5;
    r.longitude = -71.5;
    r.candidateLatitude = 42.4;
    r.candidateLongitude = -71.4;
    r.elevation = 100;
    r.speed = 3;
    r.heading = 90;
    r.totalBytes = 99;
    r.positionAcquired = 1;
    r.satellitesV = 4;
    r.satellitesE = 5;
    r.satellitesN = 6;
    r.linkDevice = 1;
    r.playingLog = 1;
    std::strcpy(r.gpsDate, "07/04/98");
    // A text that lost its end must not run into the next field.
    std::memset(r.gpsTime, 'x', sizeof r.gpsTime);
    Fix s = TakeSnapshot(r);
    EXPECT_EQ(s.status, 2);
    EXPECT_EQ(s.latitude, 42.5);
    EXPECT_EQ(s.longitude, -71.5);
    EXPECT_EQ(s.candidateLatitude, 42.4);
    EXPECT_EQ(s.candidateLongitude, -71.4);
    EXPECT_EQ(s.elevation, 100);
    EXPECT_EQ(s.speed, 3);
    EXPECT_EQ(s.heading, 90);
    EXPECT_EQ(s.totalBytes, 99);
    EXPECT_EQ(s.positionAcquired, 1);
    EXPECT_EQ(s.satellitesV, 4);
    EXPECT_EQ(s.satellitesE, 5);
    EXPECT_EQ(s.satellitesN, 6);
    EXPECT_EQ(s.linkDevice, 1);
    EXPECT_EQ(s.playingLog, 1);
    EXPECT_EQ(s.Date(), "07/04/98");
    EXPECT_EQ(s.Time(), std::string(kTextSize, 'x'));  // the whole field, and no further
}

TEST(ReceiverRecord, TheFixIsOnePlainValue) {
    // A std::string member would break this, which is why the texts are asked for through Date()
    // and Time().
    static_assert(std::is_trivially_copyable_v<Fix>, "copied whole, allocating nothing");
    // The call inside decltype is never run. The check also fails if the function returns a
    // reference, which would leave the caller looking at the live record.
    static_assert(std::is_same_v<decltype(TakeSnapshot(std::declval<CGpsReceiver&>())), Fix>);
    CGpsReceiver r;
    Fix unset = TakeSnapshot(r);
    // Values not yet received are marked by -1 or NaN, since 0 could pass for a real reading. NaN
    // equals nothing, not even itself, so it has to be tested with isnan.
    EXPECT_EQ(unset.fixQuality, -1);
    EXPECT_TRUE(std::isnan(unset.geoidSeparation));
    EXPECT_TRUE(std::isnan(unset.magneticVariation));
    EXPECT_EQ(unset.channelsReported, 0) << "the control's to set";
    r.fixQuality = 2;
    r.geoidSeparation = -33;
    r.magneticVariation = 14.5;
    r.hdop = 0.9;
    r.timeFraction = 0.25;
    r.sky.count = 1;
    r.sky.satellites[0].prn = 12;
    const Fix s = TakeSnapshot(r);
    EXPECT_EQ(s.fixQuality, 2);
    EXPECT_EQ(s.geoidSeparation, -33);
    EXPECT_EQ(s.magneticVariation, 14.5);
    // Comparing doubles exactly is right here, as the values are copied and not computed. A float
    // on the way would already change 0.9.
    EXPECT_EQ(s.hdop, 0.9);
    EXPECT_EQ(s.timeFraction, 0.25);
    EXPECT_EQ(s.sky.satellites[0].prn, 12);
    r.Reset();
    // Reset brings back the "not received" marks, not zeros.
    EXPECT_EQ(TakeSnapshot(r).fixQuality, -1);
    EXPECT_TRUE(std::isnan(TakeSnapshot(r).geoidSeparation));
}

// What a writer changes together under the lock, a snapshot sees together.
TEST(ReceiverRecord, SnapshotBelongsToOneMoment) {
    CGpsReceiver r;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i) {
            // The lock is taken anew on each pass, so the reader can get in between two passes but
            // not between the assignments of one. With i = 27 the record holds 27, -27 and "b".
            std::lock_guard<CCriticalSection> hold(r.lock);
            r.latitude = i;
            r.longitude = -i;
            r.gpsTime[0] = static_cast<char>('a' + i % 26);
            r.gpsTime[1] = '\0';
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        Fix s = TakeSnapshot(r);
        // Latitude and longitude from different passes, such as 5 with -4, do not cancel out. That
        // would mean the copy was made without holding the lock throughout.
        if (s.latitude != -s.longitude) ++torn;
        // The letter is worked out again from the latitude, which ties the text to the same pass
        // as the numbers. The test for a latitude above 0 skips snapshots taken before the first
        // pass, when no letter has been written.
        if (s.latitude > 0 && s.Time() != std::string(1, static_cast<char>('a' + static_cast<int>(s.latitude) % 26)))
            ++torn;
    }
    // The thread uses r and done by reference, so it must end before they go out of scope.
    writer.join();
    EXPECT_EQ(torn, 0);
}
