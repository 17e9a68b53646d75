// The waypoint list as the host fills, reads and clears it.

#include <gtest/gtest.h>

#include "tests/control/ControlFixture.h"

namespace vexa::test {
namespace {

using WaypointListTest = ControlTest;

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
    EXPECT_FALSE(Control().GetNextWaypoint(&lat, &lon));
    EXPECT_EQ(Control().GetWaypointCount(), 0);
}

TEST_F(WaypointListTest, ValuesAreStoredUnchanged) {
    EXPECT_TRUE(Control().AddWaypoint(123.0, -400.0));
    double lat = 0, lon = 0;
    EXPECT_TRUE(Control().GetNextWaypoint(&lat, &lon));
    EXPECT_EQ(lat, 123.0);
    EXPECT_EQ(lon, -400.0);
}

TEST_F(WaypointListTest, ReadingPastTheEndEmptiesTheList) {
    Control().AddWaypoint(1, 2);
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
    EXPECT_EQ(Control().GetWaypointCount(), 0);

    Control().AddWaypoint(10, 11);
    Control().AddWaypoint(20, 21);
    Control().RestartWaypoints();
    double lat = 0, lon = 0;
    EXPECT_TRUE(Control().GetNextWaypoint(&lat, &lon));
    EXPECT_EQ(lat, 10);
    EXPECT_EQ(lon, 11);
    EXPECT_TRUE(Control().GetNextWaypoint(nullptr, &lon));
    EXPECT_EQ(lon, 21);
    EXPECT_FALSE(Control().GetNextWaypoint(&lat, &lon));
    EXPECT_EQ(lat, 10);  // a failed read leaves the outputs alone
}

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
