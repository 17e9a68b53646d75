#include "platform/PrivateProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace vexa::profile;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("vexa-profile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = dir_ / "vexa32.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void WriteFile(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    std::string ReadFile() {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_, file_;
};

TEST_F(ProfileTest, MissingFileAndKeysGiveTheDefaults) {
    EXPECT_EQ(GetInt("Init", "device", -1, file_), -1);
    EXPECT_EQ(GetString("Init", "settings", "", 80, file_), "");
    WriteFile("[Init]\nport=2\n");
    EXPECT_EQ(GetInt("Init", "device", -1, file_), -1);
    EXPECT_EQ(GetInt("Other", "port", 7, file_), 7);
    EXPECT_EQ(GetInt("Init", "port", 7, file_), 2);
}

TEST_F(ProfileTest, NamesIgnoreCaseAndValuesAreTrimmed) {
    WriteFile("[INIT]\r\nDevice = 3 \r\nsettings=  4800,8,N,1\t\r\n");
    EXPECT_EQ(GetInt("Init", "device", -1, file_), 3);
    EXPECT_EQ(GetString("init", "SETTINGS", "", 80, file_), "4800,8,N,1");
}

TEST_F(ProfileTest, IntegersReadTheirLeadingDigits) {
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
    EXPECT_EQ(ReadFile().find("9"), std::string::npos);
}

TEST_F(ProfileTest, StringsAreCutToTheCallersBuffer) {
    WriteFile("[Init]\nlat=123456789\n");
    EXPECT_EQ(GetString("Init", "lat", "", 5, file_), "1234");
    EXPECT_EQ(GetString("Init", "missing", "default", 4, file_), "def");
}

TEST_F(ProfileTest, WritingCreatesFolderFileAndSectionAndKeepsOtherKeys) {
    fs::path nested = dir_ / "a" / "b" / "vexa32.ini";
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
    EXPECT_FALSE(WriteString("Init", "lat", "42\n[Evil]\nx=1", file_));
    EXPECT_FALSE(WriteString("Init", "la\rt", "1", file_));
    EXPECT_FALSE(WriteString("Init", "lat", std::string("4\0" "2", 3), file_));
    EXPECT_EQ(ReadFile(), before);
}

TEST_F(ProfileTest, BinaryGarbageReadsAsMissingKeysWithoutCrashing) {
    std::string junk;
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
            for (int i = 0; i < 25; ++i)
                WriteString("Init", "key" + std::to_string(t) + "_" + std::to_string(i),
                            std::to_string(i), file_);
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(GetInt("Init", "key" + std::to_string(t) + "_" + std::to_string(i), -1, file_), i);
}

TEST_F(ProfileTest, LocationFollowsTheEnvironment) {
    const char* saved = std::getenv("VEXA_CONFIG_DIR");
    std::string keep = saved ? saved : "";
    ::setenv("VEXA_CONFIG_DIR", dir_.c_str(), 1);
    EXPECT_EQ(SettingsPath(), dir_ / "vexa32.ini");
    ::unsetenv("VEXA_CONFIG_DIR");
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(SettingsPath(), fs::path("/tmp/xdg/vexa/vexa32.ini"));
    if (saved) ::setenv("VEXA_CONFIG_DIR", keep.c_str(), 1);
}

}  // namespace
