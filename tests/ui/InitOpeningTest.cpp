/*
 * Checks how saved settings and a clock reading become the entries of the opening dialog, and how
 * those entries become a receiver configuration. A typical test writes a small settings file
 * through the fixture, loads it, merges it with a fixed ClockReading into InitEntries, and passes
 * these to AcceptEntries, which fills a ReceiverConfig and saves. AcceptSavedSettings is tested as
 * the same route in one call, with overrides and a choice whether to save. Clock readings are
 * passed in as values, so expected dates and offsets do not depend on when or where the tests run.
 * The remaining tests cover the helpers on their own.
 */
#include "settings/InitOpening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "SettingsFixture.h"
#include "protocols/DeviceTable.h"
#include "settings/ReferenceTables.h"

namespace vexa {
namespace {

// The minutes count westward from Greenwich in standard time, so 300 means -5 hours and -330 means
// +5.5. Summer time travels separately in dst and leaves the offset alone.
ClockReading At(int minutesWest, bool dst = false) {
    return ClockReading{2026, 12, 22, 10, 0, 0, minutesWest, dst};
}

using InitOpeningTest = test::SettingsFixture;

// Without a file, device and port stay at -1, while location opens at row 0, the row for typed
// coordinates. The reading has summer time on, yet the offset is the standard -5: the saving hour
// is carried by the daylightSaving flag.
TEST_F(InitOpeningTest, MissingFileOpensWithNothingChosenAndTheComputersTime) {
    InitEntries e = InitEntriesFromSettings(LoadInitSettings(file_), ClockReading{1998, 8, 12, 14, 5, 9, 300, true});
    EXPECT_EQ(e.deviceSelection, -1);
    EXPECT_EQ(e.portChoice, -1);
    EXPECT_EQ(e.lineSettings, "");
    EXPECT_EQ(e.locationSelection, 0);
    EXPECT_EQ(e.startLatitude, "");
    EXPECT_EQ(e.startLongitude, "");
    EXPECT_TRUE(e.useSystemTime);
    EXPECT_EQ(e.initDate, "08/12/98");
    EXPECT_EQ(e.initTime, "14:05:09");
    EXPECT_TRUE(e.daylightSaving);
    EXPECT_EQ(e.zoneSelection, 1);
    EXPECT_EQ(e.offsetHours, -5);
    ReceiverConfig config;
    // Port, line settings and coordinates are missing too, so this also fixes the order of the
    // checks: the device is reported first.
    EXPECT_EQ(AcceptEntries(e, config, file_).message, "You must specify a GPS device");
}

// The saved systime=0 matters here. The clock's 600 minutes west has no zone row, so the saved
// manual offset 5.5 survives instead of becoming -10. Date and time still come from the clock,
// since the file holds neither.
TEST_F(InitOpeningTest, CompleteFileOpensAsSaved) {
    WriteFile("[Init]\ndevice=3\nport=2\nsettings=4800, 8, n, 1\nstate=0\nlat=42 30\nlon=-71 30\n"
              "systime=0\ntimezone=0\noffset=5.500000\n");
    InitEntries e = InitEntriesFromSettings(LoadInitSettings(file_), At(600));
    EXPECT_EQ(e.deviceSelection, 3);
    EXPECT_EQ(e.portChoice, 2);
    EXPECT_EQ(e.lineSettings, "4800, 8, n, 1");
    EXPECT_EQ(e.locationSelection, 0);
    EXPECT_EQ(e.startLatitude, "42 30");
    EXPECT_EQ(e.startLongitude, "-71 30");
    EXPECT_FALSE(e.useSystemTime);
    EXPECT_EQ(e.zoneSelection, 0);
    EXPECT_EQ(e.offsetHours, 5.5);
    EXPECT_EQ(e.initDate, "12/22/26");
    EXPECT_EQ(e.initTime, "10:00:00");
}

// One settings file and clock zone with the entries they must produce. A selection of -1 means
// nothing is chosen; zone 0 is the manual row, and the listed zones count from 1.
struct OpeningCase {
    const char* legend;
    std::string file;
    int minutesWest;
    // expected
    int device, port, location;
    const char* settings;
    const char* lat;
    const char* lon;
    int zone;
    double offset;
};

// The table pins which source wins. A listed region replaces saved coordinates with its own
// centre, and a state outside the list leaves them empty even if lat and lon were saved. A known
// device supplies line settings when none are saved. With the clock box ticked, which is also the
// default, zone and offset follow the clock. Unticked, the saved zone stays, but a clock in a
// mapped zone still sets the offset: saved zone 4 with 300 minutes west gives -5. Saved line
// settings are cut to 15 characters.
TEST_F(InitOpeningTest, StepsFollowTheSavedSettingsAndTheClock) {
    const OpeningCase cases[] = {
        {"region centre as %f", "[Init]\nstate=5\nlat=1\nlon=2\n", 300, -1, -1, 5, "", "36.910000", "-120.210000", 1, -5},
        {"last region", "[Init]\nstate=66\n", 300, -1, -1, 66, "", "23.710000", "-102.980000", 1, -5},
        {"state past the list", "[Init]\nstate=67\nlat=1\nlon=2\n", 300, -1, -1, -1, "", "", "", 1, -5},
        {"negative state", "[Init]\nstate=-1\n", 300, -1, -1, -1, "", "", "", 1, -5},
        {"device default settings", "[Init]\ndevice=4\n", 300, 4, -1, 0, "9600,8,O,1", "", "", 1, -5},
        {"saved settings win", "[Init]\ndevice=4\nsettings=4800,8,N,1\n", 300, 4, -1, 0, "4800,8,N,1", "", "", 1, -5},
        {"unknown device", "[Init]\ndevice=9\n", 300, -1, -1, 0, "", "", "", 1, -5},
        {"a device whose speed is sought", "[Init]\ndevice=8\n", 300, 8, -1, 0, "auto,8,N,1", "", "", 1, -5},
        {"settings cut to the field", "[Init]\nsettings=4800,8,N,1,123456789\n", 300, -1, -1, 0, "4800,8,N,1,1234", "", "", 1, -5},
        {"port past the list", "[Init]\nport=4\n", 300, -1, -1, 0, "", "", "", 1, -5},
        {"port 3", "[Init]\nport=3\n", 300, -1, 3, 0, "", "", "", 1, -5},
        {"Central", "", 360, -1, -1, 0, "", "", "", 2, -6},
        {"Mountain", "", 420, -1, -1, 0, "", "", "", 3, -7},
        {"Pacific", "", 480, -1, -1, 0, "", "", "", 4, -8},
        {"Alaska", "", 540, -1, -1, 0, "", "", "", 5, -9},
        {"Hawaii is not mapped: its own offset", "[Init]\ntimezone=2\n", 600, -1, -1, 0, "", "", "", 0, -10},
        {"GMT: its own offset", "[Init]\ntimezone=0\noffset=-3.5\n", 0, -1, -1, 0, "", "", "", 0, 0},
        {"India: its own offset", "", -330, -1, -1, 0, "", "", "", 0, 5.5},
        {"Nepal: its own offset", "[Init]\ntimezone=3\n", -345, -1, -1, 0, "", "", "", 0, 5.75},
        {"Paris: its own offset", "[Init]\ntimezone=0\noffset=-5\n", -60, -1, -1, 0, "", "", "", 0, 1},
        {"saved offset not a number", "[Init]\ntimezone=0\noffset=nan\n", 0, -1, -1, 0, "", "", "", 0, 0},
        {"saved offset hexadecimal", "[Init]\ntimezone=0\noffset=0x10\n", 0, -1, -1, 0, "", "", "", 0, 0},
        {"saved offset empty", "[Init]\ntimezone=0\noffset=\n", 0, -1, -1, 0, "", "", "", 0, 0},
        {"saved zone past the list is manual", "[Init]\ntimezone=12\noffset=2\n", 0, -1, -1, 0, "", "", "", 0, 0},
        {"unticked: saved zone past the list keeps its offset", "[Init]\nsystime=0\ntimezone=12\noffset=2\n", 0, -1, -1, 0, "", "", "", 0, 2},
        {"unticked: saved zone, the clock's offset", "[Init]\nsystime=0\ntimezone=4\noffset=1\n", 300, -1, -1, 0, "", "", "", 4, -5},
        {"unticked manual on an Eastern computer", "[Init]\nsystime=0\ntimezone=0\noffset=1\n", 300, -1, -1, 0, "", "", "", 0, -5},
        {"unticked manual elsewhere keeps the saved offset", "[Init]\nsystime=0\ntimezone=0\noffset=1\n", 0, -1, -1, 0, "", "", "", 0, 1},
    };
    for (const OpeningCase& c : cases) {
        SCOPED_TRACE(c.legend);
        // Each case replaces the whole file, so nothing carries over from the case before. An
        // empty text stands for a file with no saved choices.
        WriteFile(c.file);
        InitEntries e = InitEntriesFromSettings(LoadInitSettings(file_), At(c.minutesWest));
        EXPECT_EQ(e.deviceSelection, c.device);
        EXPECT_EQ(e.portChoice, c.port);
        EXPECT_EQ(e.locationSelection, c.location);
        EXPECT_EQ(e.lineSettings, c.settings);
        EXPECT_EQ(e.startLatitude, c.lat);
        EXPECT_EQ(e.startLongitude, c.lon);
        EXPECT_EQ(e.zoneSelection, c.zone);
        EXPECT_DOUBLE_EQ(e.offsetHours, c.offset);
    }
}

// The GMT date and time sent to the receiver are the moment's own, in every
// zone and season: a zone without a row opens "[manual]" with the computer's
// standard offset, and the DST box adds its saving hour.
TEST_F(InitOpeningTest, EveryZoneOfTheWorldSendsTheTrueGmtInBothSeasons) {
    // Without the database, a C library commonly treats an unknown zone name as UTC, which would
    // make most cases fail for a reason outside this code.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Paris")) GTEST_SKIP() << "no zone database (Debian: tzdata)";
    // Both bases are noon GMT, and 3723 seconds add 1:02:03. Hour, minute and second all differ,
    // so swapped fields would show. In January Sydney is already at 00:02:03 on the 16th, so the
    // conversion must also step the date back to the 15th.
    constexpr std::time_t kJanuary = 1768478400 + 3723;  // 2026-01-15 13:02:03 GMT
    constexpr std::time_t kJuly = 1784116800 + 3723;     // 2026-07-15 13:02:03 GMT
    struct Case { const char* tz; std::time_t at; int zone; double offset; bool saving; };
    const Case cases[] = {
        {"UTC", kJanuary, 0, 0, false},
        {"UTC", kJuly, 0, 0, false},
        {"Europe/Paris", kJanuary, 0, 1, false},
        {"Europe/Paris", kJuly, 0, 1, true},
        {"Europe/London", kJanuary, 0, 0, false},
        {"Europe/London", kJuly, 0, 0, true},
        {"Asia/Kolkata", kJanuary, 0, 5.5, false},
        {"Asia/Kolkata", kJuly, 0, 5.5, false},
        {"Asia/Kathmandu", kJuly, 0, 5.75, false},
        {"Asia/Tokyo", kJanuary, 0, 9, false},
        {"Australia/Sydney", kJanuary, 0, 10, true},
        {"Australia/Sydney", kJuly, 0, 10, false},
        {"America/St_Johns", kJanuary, 0, -3.5, false},
        {"America/St_Johns", kJuly, 0, -3.5, true},
        {"Pacific/Honolulu", kJuly, 0, -10, false},
        // The mapped zones keep their rows.
        {"America/New_York", kJanuary, 1, -5, false},
        {"America/New_York", kJuly, 1, -5, true},
        {"America/Los_Angeles", kJuly, 4, -8, true},
    };
    // The saved zone is Eastern on purpose. Because systime=1, the clock must override it in the
    // cases from other zones.
    WriteFile("[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\nstate=0\nlat=42 30\nlon=-71 30\n"
              "systime=1\ntimezone=1\noffset=-5.000000\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + (c.at == kJanuary ? " in January" : " in July"));
        ClockReading now;
        {
            // The reading has to be taken while the ZoneScope exists. The block ends it before the
            // entries are built, so the later steps learn the zone from the reading alone.
            test::ZoneScope zone(c.tz);
            now = LocalReadingAt(c.at);
        }
        InitEntries e = InitEntriesFromSettings(LoadInitSettings(file_), now);
        EXPECT_EQ(e.zoneSelection, c.zone);
        EXPECT_DOUBLE_EQ(e.offsetHours, c.offset);
        EXPECT_EQ(e.daylightSaving, c.saving);
        ReceiverConfig config{};
        // Not saving keeps the file the same for every case. For Paris in July the local time is
        // 15:02:03; taking off the offset of 1 and the saving hour gives back 13:02:03.
        AcceptResult result = AcceptSavedSettings(config, {}, SaveAccepted::No, file_, FixedClock(now));
        ASSERT_TRUE(result.accepted) << result.message;
        EXPECT_STREQ(config.timeText, "130203");
        EXPECT_STREQ(config.dateText, c.at == kJanuary ? "150126" : "150726");
    }
    // Nothing of it changes the file's format.
    EXPECT_NE(ReadFile().find("offset=-5.000000\n"), std::string::npos);
}

// Rows here count from 0, while a zone selection is one higher because selection 0 is manual: 300
// gives row 0 and selection 1. The match is exact, so 299 and 301 find no row, and neither does
// 600, although Hawaii can be selected through its region.
TEST(ZoneRowForMinutesWest, MapsTheFiveContinentalZonesOnly) {
    struct Case { int minutes, row; };
    const Case cases[] = {{300, 0}, {360, 1}, {420, 2}, {480, 3}, {540, 4}, {600, -1},
                          {0, -1},  {240, -1}, {-60, -1}, {330, -1}, {299, -1}, {301, -1}};
    for (const Case& c : cases) EXPECT_EQ(ZoneRowForMinutesWest(c.minutes), c.row) << c.minutes;
}

TEST(FillFromComputerClock, OffsetFollowsTheComputersZone) {
    // The entries start with an offset and zone that fit neither reading, so values left in place
    // would be noticed. At 600 minutes west the zone falls back to manual with -600 / 60 = -10.
    InitEntries e;
    e.offsetHours = 2.25;
    e.zoneSelection = 3;
    FillFromComputerClock(e, ClockReading{2004, 2, 29, 23, 59, 58, 600, true});
    EXPECT_EQ(e.zoneSelection, 0);
    EXPECT_EQ(e.offsetHours, -10);
    EXPECT_EQ(e.initDate, "02/29/04");
    EXPECT_EQ(e.initTime, "23:59:58");
    EXPECT_TRUE(e.daylightSaving);
    FillFromComputerClock(e, ClockReading{2004, 3, 1, 0, 0, 0, 480, false});
    EXPECT_EQ(e.zoneSelection, 4);
    EXPECT_EQ(e.offsetHours, -8);
    EXPECT_FALSE(e.daylightSaving);
}

TEST(FollowComputerClock, KeepsAnOffsetTypedOffTheMappedZonesUntilTheZoneChanges) {
    InitEntries shown;
    shown.zoneSelection = 2;
    // Holds the zone last followed, in minutes west. It starts empty, so the first step counts as
    // a zone change whatever the clock says. The caller must pass the same variable each time, or
    // typed offsets would be overwritten at every tick.
    std::optional<int> followed;
    // First step in a zone without a row: "[manual]" with the computer's own offset.
    EXPECT_TRUE(FollowComputerClock(shown, ClockReading{2004, 1, 1, 12, 0, 0, -60, false}, followed));
    EXPECT_EQ(shown.zoneSelection, 0);
    EXPECT_EQ(shown.offsetHours, 1);
    EXPECT_EQ(followed, -60);
    // What the user typed there stays while the zone stays.
    shown.offsetHours = 2.5;
    // The zone is still -60, so the call reports no change and leaves the typed 2.5, but the shown
    // time must move on all the same.
    EXPECT_FALSE(FollowComputerClock(shown, ClockReading{2004, 1, 1, 12, 0, 1, -60, false}, followed));
    EXPECT_EQ(shown.offsetHours, 2.5);
    EXPECT_EQ(shown.initTime, "12:00:01");
    // Another zone without a row puts its offset in; a mapped one always does.
    EXPECT_TRUE(FollowComputerClock(shown, ClockReading{2004, 1, 1, 12, 0, 2, -330, false}, followed));
    EXPECT_EQ(shown.offsetHours, 5.5);
    shown.offsetHours = 9;
    // Moving to a mapped zone replaces the typed 9 with the zone's own -5 and also sets the summer
    // time flag from the reading.
    EXPECT_TRUE(FollowComputerClock(shown, ClockReading{2004, 1, 1, 12, 0, 3, 300, true}, followed));
    EXPECT_EQ(shown.zoneSelection, 1);
    EXPECT_EQ(shown.offsetHours, -5);
    EXPECT_TRUE(shown.daylightSaving);
}

TEST(ZoneSelectionForRegion, IsTheRowOfTheRegionsZoneOrManual) {
    // Looks rows up by name, so the test does not depend on the order of the list. Rows run from 1
    // to kRegionCount inclusive. A name that is not found gives -1, for which the expectations on
    // named regions fail.
    auto state = [](std::string_view name) {
        for (int row = 1; row <= kRegionCount; ++row)
            if (Region(row)->name == name) return row;
        return -1;
    };
    EXPECT_EQ(ZoneSelectionForRegion(state("MASSACHUSETTS")), 1);  // Eastern
    EXPECT_EQ(ZoneSelectionForRegion(state("HAWAII")), 6);
    EXPECT_EQ(ZoneSelectionForRegion(state("NEW BRUNSWICK")), 0);  // -4 has no row: "[manual]"
    // Row 0 stands for typed coordinates and has no zone. The result -1 therefore means that no
    // zone follows from the row, unlike 0, which selects manual for a region whose zone is not
    // listed.
    EXPECT_EQ(ZoneSelectionForRegion(0), -1);
    EXPECT_EQ(ZoneSelectionForRegion(kRegionCount + 1), -1);
    EXPECT_EQ(ZoneSelectionForRegion(-1), -1);
}

// The whole text has to be a number: blanks around it are accepted, but "5 h" is refused for what
// follows the digit. "1e999" is refused because it overflows a double. A refused text gives a
// result that tests as false.
TEST(ReadOffsetField, TakesAFiniteNumberWithBlanksOnly) {
    EXPECT_EQ(ReadOffsetField(" -5 "), -5.0);
    EXPECT_EQ(ReadOffsetField("5.5"), 5.5);
    for (const char* text : {"", " ", "five", "5 h", "nan", "inf", "1e999"}) EXPECT_FALSE(ReadOffsetField(text)) << text;
}

// In these cases location 0 opens the coordinate fields, an unticked clock box opens the typed
// time, and zone 0 opens the manual offset. A selection of -1 counts as no choice and opens
// nothing.
TEST(InitControlStatesFor, FollowTheListsAndTheClockBox) {
    struct Case {
        int location;
        bool systemTime;
        int zone;
        InitControlStates states;
    };
    const Case cases[] = {
        {0, false, 0, {true, true, true}},  {0, true, 1, {true, false, false}},
        {5, false, 1, {false, true, false}}, {-1, true, -1, {false, false, false}},
    };
    for (const Case& c : cases) {
        const InitControlStates s = InitControlStatesFor(c.location, c.systemTime, c.zone);
        EXPECT_EQ(s.coordinates, c.states.coordinates);
        EXPECT_EQ(s.typedTime, c.states.typedTime);
        EXPECT_EQ(s.manualOffset, c.states.manualOffset);
    }
}

TEST_F(InitOpeningTest, OpenedValidSettingsAcceptAndSaveBack) {
    // A region is chosen, so there are no lat and lon lines, and saving must not add them. The
    // exact comparison at the end also depends on key order and on the offset keeping its six
    // decimals.
    const std::string saved =
        "[Init]\ndevice=2\nport=1\nsettings=4800,8,N,1\nstate=8\nsystime=1\ntimezone=1\noffset=-5.000000\n";
    WriteFile(saved);
    InitEntries e = InitEntriesFromSettings(LoadInitSettings(file_), ClockReading{2026, 12, 31, 21, 15, 0, 300, false});
    ReceiverConfig config;
    AcceptResult r = AcceptEntries(e, config, file_);
    ASSERT_TRUE(r.accepted) << r.message;
    // 21:15 at -5 hours is 02:15 GMT on the next day, which here crosses the month and the year.
    // The text is day, month, year.
    EXPECT_STREQ(config.dateText, "010127");
    EXPECT_STREQ(config.timeText, "021500");
    // The latitude is sent as degrees and decimal minutes run together: 3854.600 is 38 degrees
    // 54.6 minutes, or 38.91 degrees.
    EXPECT_STREQ(config.latitudeText, "3854.600");
    EXPECT_EQ(config.longitudeHemisphere, 'W');
    EXPECT_EQ(ReadFile(), saved);  // the same choices save the same file
}

}  // namespace
}  // namespace vexa

namespace vexa {
namespace {

// Settings files assembled from damaged pieces: whatever they hold, opening and
// accepting never misbehave, and what is written reads back line for line.
TEST_F(InitOpeningTest, DamagedFilesNeverBreakOpeningOrSaving) {
    const char* keys[] = {"device", "port", "settings", "state", "lat", "lon", "systime", "timezone", "offset"};
    const char* good[] = {"3", "1", "4800,8,N,1", "0", "42 30", "-71 30", "1", "0", "5.5"};
    // The entry with an embedded zero byte needs its explicit length of 4, or the string would end
    // at the zero. Its literal is split because an octal escape would otherwise take in the
    // following 5.
    const std::string damaged[] = {
        "", "0", "3", "-1", "7", "66", "67", "99999999999999999999", "-99999999999", "nan", "inf", "0x1A",
        "1e400", "-0 30", "42 30", "4800,8,N,1", "9600,8,O,1,\x01", std::string("12\0" "5", 4), "\xff\xfe\xc3(",
        "5,5", " 1.5 ", std::string(300, '7'), "=", "[Init]", "\t-71 30\t", "\x7f",
    };
    // A fixed seed produces the same files on every run, so a failing round can be repeated.
    // Unsigned arithmetic wraps by definition, and the low 8 bits are dropped because they repeat
    // with short periods in this kind of generator.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const ClockReading clocks[] = {At(300), At(600), At(-330, true), ClockReading{2096, 2, 29, 23, 59, 59, 540, false}};
    int accepted = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text = next(8) ? "[Init]\n" : "";
        // Each file gets 10 to 19 lines with keys drawn at random, so keys can be repeated or
        // absent. The count n is drawn once, before the loop starts.
        for (uint32_t k = 0, n = 10 + next(10); k < n; ++k) {
            // Values 0 to 8 index the real keys, and 9 makes a junk line. The key < 9 test must
            // come first on the value line too, because good has no entry for 9. A real key gets
            // its good value five times out of six, which lets some files pass.
            uint32_t key = next(10);
            text += key < 9 ? keys[key] : "junk";
            text += next(16) ? "=" : "";
            text += key < 9 && next(6) ? good[key] : damaged[next(static_cast<uint32_t>(std::size(damaged)))];
            text += next(5) ? "\n" : "\r\n";
        }
        // Adding 1 lets the cut fall anywhere from an empty file to the full length.
        if (next(6) == 0) text.resize(next(static_cast<uint32_t>(text.size()) + 1));  // cut anywhere
        WriteFile(text);
        InitEntries e = InitEntriesFromSettings(LoadInitSettings(file_), clocks[next(4)]);
        ASSERT_LE(e.lineSettings.size(), 15u);
        ReceiverConfig config;
        AcceptResult r = AcceptEntries(e, config, file_);
        // A refusal must leave the file byte for byte as it was, damage included, so nothing may
        // be written before all checks have passed.
        if (!r.accepted) {
            EXPECT_EQ(ReadFile(), text);
            continue;
        }
        ++accepted;
        // Zero counts as no coordinate and must have been refused. The finite check is needed
        // besides, because NaN also compares unequal to zero.
        EXPECT_TRUE(std::isfinite(config.latitude) && config.latitude != 0);
        EXPECT_TRUE(std::isfinite(config.longitude) && config.longitude != 0);
        EXPECT_EQ(std::strlen(config.dateText), 6u);
        EXPECT_EQ(std::strlen(config.timeText), 6u);
        // A second opening of what was saved accepts the same choices again.
        InitSettings back = LoadInitSettings(file_);
        // The comparison is with the accepted entries and not with the generated text, since
        // opening may have dropped, cut or cleaned what the file held.
        EXPECT_EQ(back.device, e.deviceSelection);
        EXPECT_EQ(back.port, e.portChoice);
        EXPECT_EQ(back.settings, e.lineSettings);
        EXPECT_EQ(back.state, e.locationSelection);
        // With a region chosen, the entries hold the region's centre, which is not what gets
        // saved, so the coordinates are compared just for row 0.
        if (e.locationSelection == 0) {
            EXPECT_EQ(back.lat, e.startLatitude);
            EXPECT_EQ(back.lon, e.startLongitude);
        }
        // Lines the file held before are kept as they were; the saved values are clean.
        std::string saved = back.settings + back.offset;
        if (e.locationSelection == 0) saved += back.lat + back.lon;
        // Where char is signed, bytes from 0x80 up are negative and would fail the comparison. The
        // cast lets them count as ordinary text.
        for (char c : saved) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << text;
    }
    EXPECT_GT(accepted, 20);  // enough of the pieces assemble into valid files
}

// Each control becomes its own space with no merging, so "\r\n" gives two. A control encoded in
// several UTF-8 bytes still gives a single space, so whole sequences have to be recognised: U+2028
// and U+2029 are replaced, while their neighbour U+2027 differs in the last byte and stays.
TEST(WithoutControlCharacters, TurnsEachIntoOneSpace) {
    struct Case {
        std::string text, plain;
    } cases[] = {
        {"42 30", "42 30"},
        {"42\t30", "42 30"},
        {"\r\n42\x7f", "  42 "},
        {std::string("4\0" "2", 3), "4 2"},
        {"42\xc2\x85" "30", "42 30"},           // U+0085, a C1 control
        {"42\xc2\xa0" "30", "42\xc2\xa0" "30"},  // U+00A0 is a space of its own, no control
        {"42\xe2\x80\xa8" "30", "42 30"},   // line separator
        {"42\xe2\x80\xa9" "30", "42 30"},   // paragraph separator
        {"42\xe2\x80\xa7" "30", "42\xe2\x80\xa7" "30"},
        {"\xc2", "\xc2"},                     // a cut sequence stays as it was
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WithoutControlCharacters(c.text), c.plain) << c.text;
}

TEST(OffsetAsShown, KeepsWhatTheFieldCanShow) {
    EXPECT_EQ(OffsetAsShown(-5), -5);
    EXPECT_EQ(OffsetAsShown(5.5), 5.5);
    // The value is rounded to 15 significant digits: the digits after ...01234 are 5678, so the
    // last one kept rises to 5.
    EXPECT_EQ(OffsetAsShown(5.123456789012345678), 5.12345678901235);
}

using SavedSettingsTest = test::SettingsFixture;

constexpr const char* kSaved =
    "[Init]\ndevice=3\nport=1\nsettings=4800, 8, n, 1\nstate=0\nlat=42 30\nlon=-71 30\n"
    "systime=1\ntimezone=1\noffset=-5.000000\n";

TEST_F(SavedSettingsTest, AcceptsAsTheDialogsOkAndSaves) {
    // The extra line has a key that is not one of the settings. Saving must carry it over, not
    // rewrite the file from the known keys alone.
    WriteFile(std::string(kSaved) + "lost=kept\n");
    // 23:30 at -5 hours is 04:30 GMT on the following day, so both the date and the time texts
    // have to change.
    FixedClock clock(ClockReading{1999, 1, 1, 23, 30, 0, 300, false});
    ReceiverConfig config;
    AcceptResult r = AcceptSavedSettings(config, {}, SaveAccepted::Yes, file_, clock);
    ASSERT_TRUE(r.accepted) << r.message;
    EXPECT_EQ(config.deviceIndex, 3);
    EXPECT_EQ(config.portIndex, 1);
    EXPECT_STREQ(config.settings, "4800, 8, n, 1");
    EXPECT_DOUBLE_EQ(config.latitude, 42.5);
    EXPECT_DOUBLE_EQ(config.longitude, -71.5);
    EXPECT_STREQ(config.dateText, "020199");
    EXPECT_STREQ(config.timeText, "043000");
    EXPECT_NE(ReadFile().find("offset=-5.000000"), std::string::npos);
    EXPECT_NE(ReadFile().find("lost=kept"), std::string::npos);
}

// Whatever the settings file holds, the clock-free path and the dialog read it
// the same; tabs and line breaks typed into a hand-edited file are blanks.
TEST_F(SavedSettingsTest, ControlCharactersReadAsBlanks) {
    // The literal is split after \x7f because a hexadecimal escape would otherwise take in the
    // digits 30. The \x01 ends up as a trailing space in the line settings, which the check
    // accepts.
    WriteFile("[Init]\ndevice=7\nport=0\nsettings=4800,8,N,1\x01\nstate=0\nlat=42\t30\nlon=-71\x7f" "30\n");
    ReceiverConfig config;
    AcceptResult r = AcceptSavedSettings(config, {}, SaveAccepted::Yes, file_, FixedClock(ClockReading{2026, 12, 22, 10, 0, 0, 300, false}));
    ASSERT_TRUE(r.accepted) << r.message;
    EXPECT_STREQ(config.settings, "4800,8,N,1 ");
    EXPECT_DOUBLE_EQ(config.latitude, 42.5);
    EXPECT_DOUBLE_EQ(config.longitude, -71.5);
    // What is saved again is clean.
    InitSettings back = LoadInitSettings(file_);
    EXPECT_EQ(back.lat, "42 30");
    EXPECT_EQ(back.lon, "-71 30");
}

// Read as empty, the file would fail the first check for the wrong reason.
TEST_F(SavedSettingsTest, AFileThatCannotBeReadIsTheReasonAndStaysAsItIs) {
    // A directory at the file's path exists but cannot be read as text, which separates a read
    // failure from a missing file.
    std::filesystem::create_directory(file_);
    const FixedClock clock(ClockReading{2026, 12, 22, 10, 0, 0, 300, false});
    for (SaveAccepted save : {SaveAccepted::Yes, SaveAccepted::No}) {
        ReceiverConfig config;
        // A marker value: a failed call must leave the caller's configuration untouched, whether
        // or not saving was asked for.
        config.deviceIndex = 5;
        AcceptResult r = AcceptSavedSettings(config, {}, save, file_, clock);
        EXPECT_FALSE(r.accepted);
        EXPECT_EQ(r.message, "cannot read " + file_.string() + ": Is a directory");
        EXPECT_EQ(config.deviceIndex, 5);
    }
    EXPECT_TRUE(std::filesystem::is_empty(file_));
}

// An argument left out or given as {} stays an empty optional, and the saved value then stands.
SettingsOverrides With(std::optional<int> device = {}, std::optional<int> port = {},
                       std::optional<std::string> settings = {}, std::optional<StartCoordinates> start = {}) {
    SettingsOverrides o;
    o.device = device;
    o.port = port;
    o.lineSettings = settings;
    o.start = start;
    return o;
}

// A different device brings its default line settings, unless settings are given as well; naming
// the saved device again keeps the saved ones. Overrides pass through the same cleaning, cutting
// and checks as file values: a tab becomes a blank, "-33 15" reads as -(33 + 15/60) = -33.25, and
// kDeviceCount is the first index past the list.
TEST_F(SavedSettingsTest, OverridesAreEntriesForTheSameCheckAndAreNotSaved) {
    WriteFile(kSaved);
    const std::string before = ReadFile();
    const FixedClock clock(ClockReading{2026, 12, 22, 10, 0, 0, 300, false});
    struct Case {
        const char* legend;
        SettingsOverrides overrides;
        const char* message;  // empty: accepted
        int device, port;
        const char* settings;
        double latitude, longitude;
    } cases[] = {
        {"none", With(), "", 3, 1, "4800, 8, n, 1", 42.5, -71.5},
        {"the saved device keeps its settings", With(3), "", 3, 1, "4800, 8, n, 1", 42.5, -71.5},
        {"another device brings its own", With(4), "", 4, 1, "9600,8,O,1", 42.5, -71.5},
        {"given settings win", With(4, {}, "4800,8,N,1"), "", 4, 1, "4800,8,N,1", 42.5, -71.5},
        {"a port", With({}, 3), "", 3, 3, "4800, 8, n, 1", 42.5, -71.5},
        {"a start as typed", With({}, {}, {}, StartCoordinates{"-33 15", "151"}), "", 3, 1, "4800, 8, n, 1",
         -33.25, 151},
        {"a tab in the start", With({}, {}, {}, StartCoordinates{"42\t30", "-71.5"}), "", 3, 1, "4800, 8, n, 1",
         42.5, -71.5},
        {"settings as long as the field", With({}, {}, "4800,8,N,1,   xyz"), "", 3, 1, "4800,8,N,1,   x", 42.5,
         -71.5},
        {"no such device", With(kDeviceCount), "You must specify a GPS device", 0, 0, "", 0, 0},
        {"no such port", With({}, 4), "You must specify a communications port", 0, 0, "", 0, 0},
        {"bad settings", With({}, {}, "4800,9,N,1"), "You must specify a valid settings string", 0, 0, "", 0, 0},
        {"no start", With({}, {}, {}, StartCoordinates{"0", "-71.5"}),
         "You must specify a valid latitude/longitude pair", 0, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        ReceiverConfig config;
        AcceptResult r = AcceptSavedSettings(config, c.overrides, SaveAccepted::No, file_, clock);
        if (*c.message) {
            EXPECT_FALSE(r.accepted);
            // Searching backwards from position 0 can match nowhere but at the start, so this is a
            // prefix test. The message may go on after the expected text.
            EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
        } else {
            ASSERT_TRUE(r.accepted) << r.message;
            EXPECT_EQ(config.deviceIndex, c.device);
            EXPECT_EQ(config.portIndex, c.port);
            EXPECT_STREQ(config.settings, c.settings);
            EXPECT_DOUBLE_EQ(config.latitude, c.latitude);
            EXPECT_DOUBLE_EQ(config.longitude, c.longitude);
            // 10:00 at -5 hours is 15:00 GMT in every accepted case, because no override touches
            // the clock.
            EXPECT_STREQ(config.timeText, "150000");
        }
        EXPECT_EQ(ReadFile(), before);
    }
}

// The texts a host without the settings file hands the receiver: the clock's
// local time made GMT as the entry check makes it.
TEST(SetClockTexts, TheClocksLocalTimeAsGmt) {
    struct Case {
        ClockReading now;
        const char *date, *time;
    } cases[] = {
        {{1999, 1, 1, 23, 30, 0, 300, false}, "020199", "043000"},
        {{1999, 1, 1, 23, 30, 0, 300, true}, "020199", "033000"},
        {{2000, 2, 29, 1, 0, 5, -60, false}, "290200", "000005"},
        {{2026, 12, 31, 20, 0, 0, 600, false}, "010127", "060000"},
        {{2026, 3, 1, 0, 0, 0, 0, false}, "010326", "000000"},
    };
    // The second case differs from the first by summer time alone, which takes one hour off: 23:30
    // plus 5 hours is 04:30, less 1 is 03:30. The others cover an eastern zone on a leap day, a
    // step into the next year, and a zero offset at midnight that must not move the date.
    for (const Case& c : cases) {
        ReceiverConfig config;
        SetClockTexts(config, c.now);
        EXPECT_STREQ(config.dateText, c.date) << c.date;
        EXPECT_STREQ(config.timeText, c.time) << c.time;
    }
}

}  // namespace
}  // namespace vexa
