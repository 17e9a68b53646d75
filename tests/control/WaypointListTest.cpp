// The waypoint list as the host fills, reads and clears it.

#include <gtest/gtest.h>

#include "tests/control/ControlFixture.h"

namespace vexa::test {
namespace {

using WaypointListTest = ControlTest;

// The 1025th add is refused and leaves the 1024 stored entries as they were, so the loop below can
// still read each one back in the order it was added.
TEST_F(WaypointListTest, HoldsAtMost1024) {
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(Control().AddWaypoint(i, -i)) << i;
    EXPECT_FALSE(Control().AddWaypoint(1, 1));
    EXPECT_EQ(Control().GetWaypointCount(), 1024);
    double lat = 0, lon = 0;
    for (int i = 0; i < 1024; ++i) {
        ASSERT_TRUE(Control().GetNextWaypoint(&lat, &lon));
        ASSERT_EQ(lat, i);
        ASSERT_EQ(lon, -i);
    }
    // A read with nothing left returns false and also sets the count to 0, so a full read drains
    // the list.
    EXPECT_FALSE(Control().GetNextWaypoint(&lat, &lon));
    EXPECT_EQ(Control().GetWaypointCount(), 0);
}

TEST_F(WaypointListTest, NamedEntriesShareTheListWithPlainOnes) {
    CVEXACtrl::NamedWaypoint home;
    home.latitude = 42.5;
    home.longitude = -71.5;
    home.name = QStringLiteral("HOME");
    home.comment = QStringLiteral("where\tI live, ") + QString(40, u'x');  // cut to 40, the tab a space
    home.symbol = 18;
    home.hasAltitude = true;
    home.altitude = 120.5;
    EXPECT_TRUE(Control().AddNamedWaypoint(home));
    EXPECT_TRUE(Control().AddWaypoint(1, 2));
    CVEXACtrl::NamedWaypoint longName;
    longName.name = QStringLiteral("A NAME LONGER THAN SIXTEEN");
    // An overlong name does not make the add fail; the entry still takes a place in the list.
    EXPECT_TRUE(Control().AddNamedWaypoint(longName));
    EXPECT_EQ(Control().GetWaypointCount(), 3);

    CVEXACtrl::NamedWaypoint got;
    ASSERT_TRUE(Control().GetNextNamedWaypoint(&got));
    EXPECT_EQ(got.name, QStringLiteral("HOME"));
    // Each character counts towards the limit of 40, the replaced tab included: the 14 of the
    // prefix leave room for 26 of the 40 x's.
    EXPECT_EQ(got.comment, QStringLiteral("where I live, ") + QString(26, u'x'));
    EXPECT_EQ(got.symbol, 18);
    EXPECT_TRUE(got.hasAltitude);
    EXPECT_EQ(got.altitude, 120.5);
    EXPECT_EQ(got.latitude, 42.5);
    ASSERT_TRUE(Control().GetNextNamedWaypoint(&got));  // a plain entry is unnamed
    EXPECT_EQ(got.name, QString());
    EXPECT_EQ(got.symbol, -1);
    EXPECT_FALSE(got.hasAltitude);
    EXPECT_EQ(got.longitude, 2);
    double lat = 0;
    ASSERT_TRUE(Control().GetNextWaypoint(&lat));  // the same cursor
    EXPECT_FALSE(Control().GetNextNamedWaypoint(&got));
    EXPECT_EQ(Control().GetWaypointCount(), 0);

    // A plain entry put where a named one was is unnamed again.
    Control().RestartWaypoints();
    // The failed read above left the count at 0 but the cursor at 3. Without the restart this
    // entry, the first in the list, would lie behind the cursor and could not be read.
    Control().AddWaypoint(3, 4);
    ASSERT_TRUE(Control().GetNextNamedWaypoint(&got));
    EXPECT_EQ(got.name, QString());
    EXPECT_EQ(got.comment, QString());

    // One entry is already held, so 1023 more fill the list; the limit of 1024 then refuses a
    // named entry just as it does a plain one.
    for (int i = 1; i < 1024; ++i) ASSERT_TRUE(Control().AddWaypoint(i, i));
    EXPECT_FALSE(Control().AddNamedWaypoint(home));
}

TEST_F(WaypointListTest, RouteNameIsCutAndClearedWithTheList) {
    EXPECT_EQ(Control().RouteName(), QString());
    Control().SetRouteName(QStringLiteral("TO WORK AND ON TO THE SEA"));
    // The route name keeps its first 20 characters, here ending inside the last word.
    EXPECT_EQ(Control().RouteName(), QStringLiteral("TO WORK AND ON TO TH"));
    Control().ClearWaypoints();
    EXPECT_EQ(Control().RouteName(), QString());
}

// Both values lie outside the range of real coordinates, yet come back exactly: the list neither
// rejects, clamps nor wraps them.
TEST_F(WaypointListTest, ValuesAreStoredUnchanged) {
    EXPECT_TRUE(Control().AddWaypoint(123.0, -400.0));
    double lat = 0, lon = 0;
    EXPECT_TRUE(Control().GetNextWaypoint(&lat, &lon));
    EXPECT_EQ(lat, 123.0);
    EXPECT_EQ(lon, -400.0);
}

TEST_F(WaypointListTest, ReadingPastTheEndEmptiesTheList) {
    Control().AddWaypoint(1, 2);
    // Both output pointers may be omitted; the read still moves the cursor.
    EXPECT_TRUE(Control().GetNextWaypoint());
    EXPECT_FALSE(Control().GetNextWaypoint());
    EXPECT_EQ(Control().GetWaypointCount(), 0);
    EXPECT_EQ(Receiver().waypointCursor.load(), 1);  // the cursor stays
}

TEST_F(WaypointListTest, ClearKeepsTheCursor) {
    for (int i = 0; i < 3; ++i) Control().AddWaypoint(i, i);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Control().GetNextWaypoint());
    Control().ClearWaypoints();
    Control().AddWaypoint(10, 11);
    Control().AddWaypoint(20, 21);
    // The cursor (3) is not below the count (2).
    EXPECT_FALSE(Control().GetNextWaypoint());
    // The failed read drops even the two entries that were never read, which is why they are added
    // again below.
    EXPECT_EQ(Control().GetWaypointCount(), 0);

    Control().AddWaypoint(10, 11);
    Control().AddWaypoint(20, 21);
    Control().RestartWaypoints();
    double lat = 0, lon = 0;
    EXPECT_TRUE(Control().GetNextWaypoint(&lat, &lon));
    EXPECT_EQ(lat, 10);
    EXPECT_EQ(lon, 11);
    // A null latitude is skipped while the longitude is still written.
    EXPECT_TRUE(Control().GetNextWaypoint(nullptr, &lon));
    EXPECT_EQ(lon, 21);
    EXPECT_FALSE(Control().GetNextWaypoint(&lat, &lon));
    EXPECT_EQ(lat, 10);  // a failed read leaves the outputs alone
}

// The list belongs to the control and not to a run of its worker, so starting and stopping twice
// leaves the entry in place.
TEST_F(WaypointListTest, SurvivesStopAndStart) {
    Control().AddWaypoint(5, 6);
    ASSERT_TRUE(Control().Start(0));  // COM1 is a device that does not exist here
    Control().Stop();
    ASSERT_TRUE(Control().Start(0));
    Control().Stop();
    EXPECT_EQ(Control().GetWaypointCount(), 1);
}

}  // namespace
}  // namespace vexa::test
