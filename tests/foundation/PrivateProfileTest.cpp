/*
 * Checks the settings file functions against a real file on disk. A test typically puts raw bytes
 * in place with WriteFile, calls GetInt, GetString or WriteString, then compares either the value
 * read or the file's exact bytes. The path file_ lies in a folder that the fixture makes before
 * each test and removes after it, so the tests need no order among themselves. The file itself
 * does not exist until a test first writes it.
 */
#include "platform/PrivateProfile.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/foundation/ProfileFixture.h"

namespace fs = std::filesystem;
using namespace vexa::profile;
using namespace std::string_literals;
using vexa::test::ProfileTest;

namespace {

TEST_F(ProfileTest, MissingFileAndKeysGiveTheDefaults) {
    EXPECT_EQ(GetInt("Init", "device", -1, file_), -1);
    EXPECT_EQ(GetString("Init", "settings", "", 80, file_), "");
    WriteFile("[Init]\nport=2\n");
    EXPECT_EQ(GetInt("Init", "device", -1, file_), -1);
    // The section counts as well as the key: port=2 stands under Init, so asking for it under
    // Other gives the default 7.
    EXPECT_EQ(GetInt("Other", "port", 7, file_), 7);
    EXPECT_EQ(GetInt("Init", "port", 7, file_), 2);
}

TEST_F(ProfileTest, NamesIgnoreCaseAndValuesAreTrimmed) {
    // Blanks go on both sides of the name and the value, and the CR goes with the line ending:
    // "Device = 3 \r" gives 3. The commas inside the settings text stay.
    WriteFile("[INIT]\r\nDevice = 3 \r\nsettings=  4800,8,N,1\t\r\n");
    EXPECT_EQ(GetInt("Init", "device", -1, file_), 3);
    EXPECT_EQ(GetString("init", "SETTINGS", "", 80, file_), "4800,8,N,1");
}

TEST_F(ProfileTest, IntegersReadTheirLeadingDigits) {
    // The default is for a missing key only. A key that is there but has no leading digits, as b
    // and d, gives 0 and not -1. A number too large for an int, as e, stops at INT_MAX instead of
    // wrapping.
    WriteFile("[Init]\na=12abc\nb=abc\nc=-4\nd=\ne=99999999999\n");
    EXPECT_EQ(GetInt("Init", "a", -1, file_), 12);
    EXPECT_EQ(GetInt("Init", "b", -1, file_), 0);
    EXPECT_EQ(GetInt("Init", "c", 0, file_), -4);
    EXPECT_EQ(GetInt("Init", "d", -1, file_), 0);
    EXPECT_EQ(GetInt("Init", "e", 0, file_), INT_MAX);
}

TEST_F(ProfileTest, TheFirstOfDuplicateKeysWinsAndAWriteReplacesThemAll) {
    WriteFile("[Init]\nstate=4\nstate=9\n");
    EXPECT_EQ(GetInt("Init", "state", -1, file_), 4);
    ASSERT_TRUE(WriteString("Init", "state", "0", file_));
    EXPECT_EQ(GetInt("Init", "state", -1, file_), 0);
    // Rewriting only the first line would still read back as 0, so the raw text is searched for
    // the old duplicate's 9.
    EXPECT_EQ(ReadFile().find("9"), std::string::npos);
}

TEST_F(ProfileTest, StringsAreCutToTheCallersBuffer) {
    WriteFile("[Init]\nlat=123456789\n");
    // The size counts the ending NUL, as for a C buffer: 5 leaves room for four characters. The
    // default is cut by the same rule, so 4 turns "default" into "def".
    EXPECT_EQ(GetString("Init", "lat", "", 5, file_), "1234");
    EXPECT_EQ(GetString("Init", "missing", "default", 4, file_), "def");
}

TEST_F(ProfileTest, WritingCreatesFolderFileAndSectionAndKeepsOtherKeys) {
    fs::path nested = dir_ / "a" / "b" / "vexa32.ini";
    // Neither a nor a/b exists yet, so the first save has to make both folders. The last save
    // changes device from 3 to 5 and must leave port and the Ports section alone.
    ASSERT_TRUE(WriteString("Init", "device", "3", nested));
    ASSERT_TRUE(WriteString("Init", "port", "1", nested));
    ASSERT_TRUE(WriteString("Ports", "COM1", "/dev/ttyUSB0", nested));
    ASSERT_TRUE(WriteString("Init", "device", "5", nested));
    EXPECT_EQ(GetInt("Init", "device", -1, nested), 5);
    EXPECT_EQ(GetInt("Init", "port", -1, nested), 1);
    EXPECT_EQ(GetString("Ports", "COM1", "", 256, nested), "/dev/ttyUSB0");
    // No temporary file is left behind.
    int files = 0;
    for (auto& entry : fs::directory_iterator(nested.parent_path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(ProfileTest, ValuesWithControlCharactersAreRefusedAndNothingIsWritten) {
    WriteFile("[Init]\nlat=42.5\n");
    std::string before = ReadFile();
    // Written as it stands, this value would become three lines and open a section of its own. A
    // line break in the key, as in the next call, would split the line in the same way.
    EXPECT_FALSE(WriteString("Init", "lat", "42\n[Evil]\nx=1", file_));
    EXPECT_FALSE(WriteString("Init", "la\rt", "1", file_));
    // The length 3 keeps the NUL and the 2 after it; without it the string would end at "4". The
    // literal is in two pieces because "\02" would be read as one octal escape.
    EXPECT_FALSE(WriteString("Init", "lat", std::string("4\0" "2", 3), file_));
    EXPECT_EQ(ReadFile(), before);
}

TEST_F(ProfileTest, BinaryGarbageReadsAsMissingKeysWithoutCrashing) {
    std::string junk;
    // 7919 is odd, so any 256 successive values of i give each byte value once. The junk thus
    // holds NULs, line breaks, brackets and equals signs, and is the same on each run.
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 7919) & 0xFF));
    WriteFile(junk);
    EXPECT_EQ(GetInt("Init", "device", -1, file_), -1);
    EXPECT_TRUE(WriteString("Init", "device", "1", file_));
    EXPECT_EQ(GetInt("Init", "device", -1, file_), 1);
}

TEST_F(ProfileTest, ConcurrentWritersLoseNoKey) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            // A save must carry over the keys already there. Two saves starting from the same old
            // text would each write a file without the other's key, so saves have to take turns.
            // The 100 key names all differ, key0_0 to key3_24.
            for (int i = 0; i < 25; ++i)
                WriteString("Init", "key" + std::to_string(t) + "_" + std::to_string(i),
                            std::to_string(i), file_);
        });
    // All writers must end before the keys are read back. A key that got lost reads as -1, which
    // no i equals.
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(GetInt("Init", "key" + std::to_string(t) + "_" + std::to_string(i), -1, file_), i);
}

TEST_F(ProfileTest, AReadableOrMissingFileHasNoReadError) {
    EXPECT_EQ(ReadError(file_), "");
    EXPECT_EQ(ReadError(dir_ / "no" / "such" / "vexa32.ini"), "");
    WriteFile("[Init]\ndevice=3\n");
    EXPECT_EQ(ReadError(file_), "");
    // A folder on the path that is a file: there is no settings file.
    EXPECT_EQ(ReadError(file_ / "vexa32.ini"), "");
}

// One save: the file's bytes before, the arguments of WriteString, and the exact bytes expected
// after. The two file texts are std::string because they may hold a NUL, which would end a C
// string early.
struct EditCase {
    const char* legend;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// A save changes the one line and keeps every other byte, understood or not.
TEST_F(ProfileTest, ASaveKeepsEveryLineItDoesNotChange) {
    // A new key goes after the section's last written line, before any blank line that parts it
    // from the next section. A new section gets an empty line before it unless the file is empty.
    // A changed line keeps the file's spelling of the name but loses its blanks: "Device = 3 "
    // saved as DEVICE becomes "Device=6". Added lines take the file's own line ending, and a last
    // line without one gets it first. Duplicates go even from a second section of the same name,
    // whose header stays.
    const EditCase cases[] = {
        {"replace in place", "[Init]\ndevice=3\nport=1\n", "Init", "device", "5", "[Init]\ndevice=5\nport=1\n"},
        {"append to the section, before the next", "[Init]\ndevice=3\n\n[Ports]\nCOM1=/dev/x\n", "Init", "port", "2",
         "[Init]\ndevice=3\nport=2\n\n[Ports]\nCOM1=/dev/x\n"},
        {"new section at the end", "[Init]\ndevice=3\n", "Ports", "COM1", "/dev/pts/4",
         "[Init]\ndevice=3\n\n[Ports]\nCOM1=/dev/pts/4\n"},
        {"empty file", "", "Init", "state", "0", "[Init]\nstate=0\n"},
        {"NUL byte", "[Init]\ndevice=2\0junk\nport=3\n[Ports]\nCOM1=/dev/x\n"s, "Init", "state", "0",
         "[Init]\ndevice=2\0junk\nport=3\nstate=0\n[Ports]\nCOM1=/dev/x\n"s},
        {"lines not understood", "; mine\nstray=1\n[Init]\nno equals sign\n# note\ndevice=1\n[broken\n=x\n\xff\xfe\n",
         "Init", "device", "4",
         "; mine\nstray=1\n[Init]\nno equals sign\n# note\ndevice=4\n[broken\n=x\n\xff\xfe\n"},
        {"CR LF kept, new lines too", "[Init]\r\nDevice = 3 \r\nport=1", "init", "DEVICE", "6",
         "[Init]\r\nDevice=6\r\nport=1"},
        {"no final line break", "[Init]\r\nport=1", "Init", "state", "2", "[Init]\r\nport=1\r\nstate=2\r\n"},
        {"byte order mark", "\xEF\xBB\xBF[Init]\ndevice=1\n", "Init", "device", "2", "\xEF\xBB\xBF[Init]\ndevice=2\n"},
        {"duplicates go, the first is rewritten", "[Init]\nstate=4\nx=1\nstate=9\n[Init]\nSTATE=7\n", "Init", "state",
         "0", "[Init]\nstate=0\nx=1\n[Init]\n"},
        {"garbage before", "\x01\x02\x03\n", "Init", "device", "1", "\x01\x02\x03\n\n[Init]\ndevice=1\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.legend);
        WriteFile(c.before);
        std::string why;
        ASSERT_TRUE(WriteString(c.section, c.key, c.value, file_, &why)) << why;
        EXPECT_EQ(why, "");
        EXPECT_EQ(ReadFile(), c.after);
        EXPECT_EQ(GetString(c.section, c.key, "<missing>", 256, file_), c.value);
    }
    // Keys after a NUL are read too.
    WriteFile("[Init]\ndevice=2\0junk\nport=3\n"s);
    // The value ends at the NUL, but the line runs on to its line break, so junk is dropped and
    // port is still found.
    EXPECT_EQ(GetString("Init", "device", "", 80, file_), "2");
    EXPECT_EQ(GetInt("Init", "port", -1, file_), 3);
}

TEST_F(ProfileTest, AValueInDoubleQuotesLosesThem) {
    // One outer pair of double quotes is removed, after the blanks around the value. Both ends
    // must be quotes: d has only the first, h only the last, and the single character of e cannot
    // serve as both. Inner quotes stay, as in g, and single quotes are plain text. An empty pair,
    // as in c, is an empty value and not a missing key.
    WriteFile("[Init]\na=\"a b\"\nb= \"42.5\" \nc=\"\"\nd=\"open\ne=\"\nf='single'\ng=\"in\"side\"\n"
              "h=x\"y\"\ni=\"12\"\n");
    EXPECT_EQ(GetString("Init", "a", "", 80, file_), "a b");
    EXPECT_EQ(GetString("Init", "b", "", 80, file_), "42.5");
    EXPECT_EQ(GetString("Init", "c", "<missing>", 80, file_), "");
    EXPECT_EQ(GetString("Init", "d", "", 80, file_), "\"open");
    EXPECT_EQ(GetString("Init", "e", "", 80, file_), "\"");
    EXPECT_EQ(GetString("Init", "f", "", 80, file_), "'single'");
    EXPECT_EQ(GetString("Init", "g", "", 80, file_), "in\"side");
    EXPECT_EQ(GetString("Init", "h", "", 80, file_), "x\"y\"");
    EXPECT_EQ(GetInt("Init", "i", -1, file_), 12);
    // The buffer cut comes after the quotes are gone.
    EXPECT_EQ(GetString("Init", "a", "", 3, file_), "a ");
}

}  // namespace
