/*
 * Feeds absent, complete, damaged and quoted settings files to LoadInitSettings and compares what
 * comes back with a full expected InitSettings. A test writes its text to file_ through the
 * fixture, loads that path and hands the result to ExpectSettings. The expected values show that
 * damage is local: a bad or missing key falls back by itself while the readable keys keep their
 * values.
 */
#include "settings/InitSettings.h"

#include <gtest/gtest.h>

#include "SettingsFixture.h"

namespace vexa {
namespace {

using InitSettingsTest = test::SettingsFixture;

// Compares field by field, so a failure names the field that differs. readError is not compared
// here; a test that cares about it checks it separately.
void ExpectSettings(const InitSettings& got, const InitSettings& want) {
    EXPECT_EQ(got.device, want.device);
    EXPECT_EQ(got.port, want.port);
    EXPECT_EQ(got.settings, want.settings);
    EXPECT_EQ(got.state, want.state);
    EXPECT_EQ(got.lat, want.lat);
    EXPECT_EQ(got.lon, want.lon);
    EXPECT_EQ(got.systime, want.systime);
    EXPECT_EQ(got.timezone, want.timezone);
    EXPECT_EQ(got.offset, want.offset);
}

TEST_F(InitSettingsTest, MissingFileGivesEveryDefault) {
    InitSettings s = LoadInitSettings(file_);
    // The values stand in the order ExpectSettings compares them. systime and timezone default to
    // 1, so a 0 in another case shows that the key was present.
    ExpectSettings(s, InitSettings{-1, -1, "", 0, "", "", 1, 1, ""});
    // Loading must leave the disk alone: defaults are returned, not written.
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(InitSettingsTest, CompleteFileReadsEveryKey) {
    WriteFile(
        "[Init]\n"
        "device=3\nport=1\nsettings=9600,8,O,1\nstate=0\nlat=42 30\nlon=-71 30\n"
        "systime=0\ntimezone=0\noffset=5.500000\n");
    ExpectSettings(LoadInitSettings(file_), InitSettings{3, 1, "9600,8,O,1", 0, "42 30", "-71 30", 0, 0, "5.500000"});
}

struct BadFileCase {
    const char* legend;
    std::string text;
    InitSettings want;
};

TEST_F(InitSettingsTest, DamagedFilesGiveTheDefaultsWhereTheyAreDamaged) {
    const std::string longSettings(100, '9');
    // 25 characters; the first 18, "12.345678901234567", are what lat and offset keep.
    const std::string longLat = "12.3456789012345678901234";
    // Split literals such as "\xfe""12" stop the hex escape from swallowing the digits. The NUL
    // case passes its length, 24, because a plain C string would end at the NUL. A missing
    // timezone gives 1, but one outside 0 to 6 gives 0.
    const BadFileCase cases[] = {
        {"empty", "", {-1, -1, "", 0, "", "", 1, 1, ""}},
        {"no Init section", "[Other]\ndevice=2\n", {-1, -1, "", 0, "", "", 1, 1, ""}},
        {"truncated mid-line", "[Init]\ndevice=2\nport=1\nsett", {2, 1, "", 0, "", "", 1, 1, ""}},
        {"truncated header", "[In", {-1, -1, "", 0, "", "", 1, 1, ""}},
        {"not UTF-8", "[Init]\ndevice=1\nlat=\xff\xfe""12\nsettings=48\xe9""0\n", {1, -1, "48\xe9""0", 0, "\xff\xfe""12", "", 1, 1, ""}},
        {"unknown keys", "[Init]\ncolour=blue\ndevice=4\nfoo\n", {4, -1, "", 0, "", "", 1, 1, ""}},
        {"duplicate keys: first wins", "[Init]\ndevice=2\ndevice=5\n", {2, -1, "", 0, "", "", 1, 1, ""}},
        {"integers read leading digits", "[Init]\ndevice=3abc\nport=x\nstate=+2\n", {3, 0, "", 2, "", "", 1, 1, ""}},
        {"out of range kept for the checks", "[Init]\ndevice=99\nport=-7\nstate=500\n", {99, -7, "", 500, "", "", 1, 1, ""}},
        {"huge integers clamp", "[Init]\ndevice=99999999999999\nstate=-99999999999999\n", {2147483647, -1, "", -2147483647 - 1, "", "", 1, 1, ""}},
        {"systime other than 0 or 1 means on", "[Init]\nsystime=7\n", {-1, -1, "", 0, "", "", 1, 1, ""}},
        {"systime 0", "[Init]\nsystime=0\n", {-1, -1, "", 0, "", "", 0, 1, ""}},
        {"timezone above the list", "[Init]\ntimezone=7\n", {-1, -1, "", 0, "", "", 1, 0, ""}},
        {"timezone below the list", "[Init]\ntimezone=-1\n", {-1, -1, "", 0, "", "", 1, 0, ""}},
        {"timezone last row", "[Init]\ntimezone=6\n", {-1, -1, "", 0, "", "", 1, 6, ""}},
        {"long texts are cut", "[Init]\nsettings=" + longSettings + "\nlat=" + longLat + "\noffset=" + longLat + "\n",
         {-1, -1, longSettings.substr(0, 78), 0, longLat.substr(0, 18), "", 1, 1, longLat.substr(0, 18)}},
        {"CRLF and blanks", "[init]\r\nDEVICE = 6 \r\nSettings =  4800,8,N,1 \r\n", {6, -1, "4800,8,N,1", 0, "", "", 1, 1, ""}},
        {"NUL byte", std::string("[Init]\ndevice=2\0\nport=3\n", 24), {2, 3, "", 0, "", "", 1, 1, ""}},
    };
    for (const BadFileCase& c : cases) {
        SCOPED_TRACE(c.legend);
        WriteFile(c.text);
        InitSettings got = LoadInitSettings(file_);
        ExpectSettings(got, c.want);
        // Damaged content is still a readable file, so no error is reported.
        EXPECT_EQ(got.readError, "");
    }
}

TEST_F(InitSettingsTest, AValueInDoubleQuotesIsReadWithoutThem) {
    // lat has blanks outside its quotes: they are trimmed before the quotes are taken off.
    WriteFile("[Init]\ndevice=\"3\"\nsettings=\"9600,8,N,1\"\nlat= \"42 30\" \nlon=\"-71 30\"\noffset=\"-5\"\n");
    ExpectSettings(LoadInitSettings(file_), InitSettings{3, -1, "9600,8,N,1", 0, "42 30", "-71 30", 1, 1, "-5"});
}

// Its defaults would pass for an empty file; the caller must be able to tell.
TEST_F(InitSettingsTest, AFileThatCannotBeReadSaysWhyAndGivesNoValues) {
    // A directory in the file's place makes reading fail even for a user whom permission bits
    // would not stop.
    std::filesystem::create_directory(file_);
    InitSettings got = LoadInitSettings(file_);
    EXPECT_EQ(got.readError, "cannot read " + file_.string() + ": Is a directory");
    ExpectSettings(got, InitSettings{-1, -1, "", 0, "", "", 1, 1, ""});
    EXPECT_TRUE(std::filesystem::is_directory(file_));
}

}  // namespace
}  // namespace vexa
