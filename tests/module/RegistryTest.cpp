// The registry keeps every line it does not own, byte for byte, and never
// writes over a file it could not read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/module/Registry.h"

namespace vexa::registry {
namespace {

namespace fs = std::filesystem;

// Runs the registry functions on a file in a folder made for each test, and compares the bytes or
// values left behind. A test usually plants a file with Write, calls ReplaceKeys or RemoveKeys
// with the shared roots, and looks again through Read or ReadValue. The file does not exist until
// a test or ReplaceKeys makes it, which several tests rely on. The last test needs no folder and
// checks only how the default path is chosen.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folder.
        dir_ = fs::temp_directory_path() /
               ("vexa-registry-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died earlier may have left a folder with the same process id.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = dir_ / "registry.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call reads it.
    void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
    std::string Read() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_, file_;
};

// "@" is the key's default value. The last key lies below its root, and that root has no entry of
// its own.
const std::vector<Key> kOurs = {
    {"CLSID\\{A}", {{"@", "VEXA Control"}}},
    {"CLSID\\{A}\\InprocServer32", {{"@", "/lib/libvexa32.so.1"}, {"ThreadingModel", "Apartment"}}},
    {"VEXA32.VEXACtrl.1\\CLSID", {{"@", "{A}"}}},
};
const std::vector<std::string> kRoots = {"CLSID\\{A}", "VEXA32.VEXACtrl.1"};

TEST_F(RegistryTest, KeysAreWrittenAndReadBackIgnoringCase) {
    ASSERT_TRUE(ReplaceKeys(kRoots, kOurs, file_).ok);
    EXPECT_EQ(ReadValue("clsid\\{a}\\inprocserver32", "@", file_), "/lib/libvexa32.so.1");
    EXPECT_EQ(ReadValue("CLSID\\{A}\\InprocServer32", "threadingmodel", file_), "Apartment");
    EXPECT_EQ(ReadValue("VEXA32.VEXACtrl.1\\CLSID", "@", file_), "{A}");
    EXPECT_FALSE(ReadValue("VEXA32.Other.1\\CLSID", "@", file_));
    EXPECT_FALSE(ReadValue("CLSID\\{A}", "missing", file_));
}

// Other entries, comments, lines without '=', bytes that are not text and a
// last line without its end all survive registering and unregistering.
TEST_F(RegistryTest, EverythingElseIsKeptByteForByte) {
    const std::string before =
        "; written by another program\n"
        "[CLSID\\{B}]\r\n@=Other control\r\n"
        "garbage line without equals\n"
        "[CLSID\\{A}-not-ours]\nkept=yes\n";
    std::string after = "[Other\\Key]\nbinary=\x01\x02";
    // A zero byte inside the literal would end the string there, so it is added separately.
    after.push_back('\0');
    after += "x\nlast=no newline";
    Write(before + after);
    ASSERT_TRUE(ReplaceKeys(kRoots, kOurs, file_).ok);
    std::string registered = Read();
    // The old text must still be an unbroken prefix, so new keys may only come after it.
    EXPECT_EQ(registered.substr(0, before.size()), before);
    EXPECT_NE(registered.find(after), std::string::npos);
    // This key begins with a root's text, but no backslash follows, so it is not below that root.
    EXPECT_EQ(ReadValue("CLSID\\{A}-not-ours", "kept", file_), "yes");

    // Registering again replaces our keys in place, adding nothing.
    ASSERT_TRUE(ReplaceKeys(kRoots, kOurs, file_).ok);
    EXPECT_EQ(Read(), registered);

    ASSERT_TRUE(RemoveKeys(kRoots, file_).ok);
    std::string unregistered = Read();
    EXPECT_EQ(unregistered.find("VEXA32.VEXACtrl.1"), std::string::npos);
    EXPECT_EQ(unregistered.find("InprocServer32"), std::string::npos);
    EXPECT_EQ(unregistered.substr(0, before.size()), before);
    EXPECT_NE(unregistered.find(after), std::string::npos);
}

TEST_F(RegistryTest, OnlyKeysAtOrBelowTheRootsAreRemoved) {
    // One key below a root, one whose name only resembles it, and a sibling version. The first
    // must go although no new key takes its place.
    Write("[CLSID\\{A}\\Old]\n@=stale\n[CLSID\\{AB}]\n@=another class\n[TypeLib\\{L}\\2.0]\n@=newer\n");
    ASSERT_TRUE(ReplaceKeys({"CLSID\\{A}", "TypeLib\\{L}\\1.0"}, {{"TypeLib\\{L}\\1.0", {{"@", "VEXALib"}}}},
                            file_).ok);
    EXPECT_FALSE(ReadValue("CLSID\\{A}\\Old", "@", file_));
    EXPECT_EQ(ReadValue("CLSID\\{AB}", "@", file_), "another class");
    EXPECT_EQ(ReadValue("TypeLib\\{L}\\2.0", "@", file_), "newer");
    EXPECT_EQ(ReadValue("TypeLib\\{L}\\1.0", "@", file_), "VEXALib");
}

TEST_F(RegistryTest, MissingOrEmptyFilesAreNoError) {
    EXPECT_TRUE(RemoveKeys(kRoots, file_).ok);
    // Removing from a missing file must not create an empty one.
    EXPECT_FALSE(fs::exists(file_));
    Write("");
    EXPECT_TRUE(RemoveKeys(kRoots, file_).ok);
    EXPECT_EQ(Read(), "");
    EXPECT_FALSE(ReadValue("CLSID\\{A}", "@", dir_ / "absent" / "registry.ini"));
}

TEST_F(RegistryTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    // Permission bits would not stop a test run as root, but a directory cannot be read as a file
    // by anyone.
    fs::create_directories(file_);  // a directory in its place
    Outcome outcome = ReplaceKeys(kRoots, kOurs, file_);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find(file_.string()), std::string::npos) << outcome.error;
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_FALSE(RemoveKeys(kRoots, file_).ok);
    EXPECT_FALSE(ReadValue("CLSID\\{A}", "@", file_));
}

TEST_F(RegistryTest, ALinkedFileIsWrittenThroughToItsTarget) {
    fs::create_directories(dir_ / "dotfiles");
    const fs::path target = dir_ / "dotfiles" / "registry.ini";
    std::ofstream(target) << "[Mine]\nkey=1\n";
    fs::create_symlink(target, file_);
    ASSERT_TRUE(ReplaceKeys(kRoots, kOurs, file_).ok);
    // Renaming a new file over the link would leave a plain file here and the target unchanged.
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(ReadValue("VEXA32.VEXACtrl.1\\CLSID", "@", target), "{A}");
    EXPECT_EQ(ReadValue("Mine", "key", target), "1");
}

TEST_F(RegistryTest, EntriesThatWouldBreakTheFileAreRefused) {
    // A line break would start a new entry, "]" would close the header early and "=" would split
    // the name. A key outside the roots would be missed when the same roots are removed.
    const std::vector<std::vector<Key>> bad = {
        {{"CLSID\\{A}", {{"@", "two\nlines"}}}},
        {{"CLSID\\{A}]x", {{"@", "v"}}}},
        {{"CLSID\\{A}", {{"na=me", "v"}}}},
        {{"Elsewhere", {{"@", "outside the roots"}}}},
    };
    for (const auto& keys : bad) {
        EXPECT_FALSE(ReplaceKeys(kRoots, keys, file_).ok);
        EXPECT_FALSE(fs::exists(file_));
    }
}

TEST(RegistryPath, FollowsTheDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The pointer from getenv may not survive the setenv below, so the value is copied.
    std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/tmp/data-home", 1);
    EXPECT_EQ(RegistryPath(), fs::path("/tmp/data-home/vexa/registry.ini"));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(RegistryPath().filename(), "registry.ini");
    // The start of the fallback path depends on the user, so only its tail is compared.
    EXPECT_NE(RegistryPath().string().find(".local/share/vexa"), std::string::npos);
    if (saved) setenv("XDG_DATA_HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace vexa::registry
