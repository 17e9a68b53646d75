// The settings file and Windows' own profile functions agree: what ours write,
// GetPrivateProfileString reads the same, and what WritePrivateProfileString
// writes, ours read the same, over the file's rules (case-blind names, trimmed
// values, leading integers, missing keys and sections).
#include <windows.h>

#include <string>

#include "ProfileFixture.h"
#include "platform/PrivateProfile.h"

namespace vexa::test {
namespace {

using namespace vexa::profile;

std::string WinGet(const std::filesystem::path& file, const char* section, const char* key, const char* fallback) {
    char value[512] = {};
    GetPrivateProfileStringA(section, key, fallback, value, sizeof value, file.string().c_str());
    return value;
}

TEST_F(ProfileTest, WindowsReadsWhatWeWrite) {
    ASSERT_TRUE(WriteStrings("Init", {{"device", "3"}, {"settings", "9600,8,N,1"}, {"lat", "42.5"}}, file_));
    ASSERT_TRUE(WriteString("Ports", "COM1", "\\\\.\\COM7", file_));
    EXPECT_EQ(WinGet(file_, "Init", "device", "x"), "3");
    EXPECT_EQ(WinGet(file_, "INIT", "Settings", "x"), "9600,8,N,1");
    EXPECT_EQ(WinGet(file_, "init", "LAT", "x"), "42.5");
    EXPECT_EQ(WinGet(file_, "Ports", "com1", "x"), "\\\\.\\COM7");
    EXPECT_EQ(WinGet(file_, "Init", "missing", "fallback"), "fallback");
    EXPECT_EQ(GetPrivateProfileIntA("Init", "device", -1, file_.string().c_str()), 3u);
}

TEST_F(ProfileTest, WeReadWhatWindowsWrites) {
    const std::string path = file_.string();
    ASSERT_TRUE(WritePrivateProfileStringA("Init", "device", "7", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Init", "lon", "  -71.5  ", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Ports", "COM2", "\\\\.\\COM9", path.c_str()));
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());  // flush Windows' cache
    EXPECT_EQ(GetInt("init", "DEVICE", -1, file_), 7);
    EXPECT_EQ(GetString("Init", "lon", "x", 512, file_), WinGet(file_, "Init", "lon", "y"));
    EXPECT_EQ(GetString("ports", "com2", "x", 512, file_), "\\\\.\\COM9");
    EXPECT_EQ(GetString("Init", "missing", "fallback", 512, file_), "fallback");
    // And a value of ours changed in that file keeps Windows' other keys.
    ASSERT_TRUE(WriteString("Init", "device", "4", file_));
    EXPECT_EQ(WinGet(file_, "Init", "device", "x"), "4");
    EXPECT_EQ(WinGet(file_, "Ports", "COM2", "x"), "\\\\.\\COM9");
}

}  // namespace
}  // namespace vexa::test
