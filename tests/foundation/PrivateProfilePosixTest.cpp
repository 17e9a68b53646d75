// The settings file's behaviour that these tests show with what only POSIX
// has: fork, flock, FIFOs, links, resource limits and inotify.
#include "platform/PrivateProfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/foundation/FileReplacements.h"
#include "tests/foundation/FullDisk.h"
#include "tests/foundation/ProfileFixture.h"

namespace fs = std::filesystem;
using namespace vexa::profile;
using namespace std::string_literals;
using vexa::test::ProfileTest;
using vexa::test::Slurp;

namespace {

void MakeOld(const fs::path& file) {
    struct timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A host and `vexa serve` stopping together: two processes, each saving its
// own keys over and over into the same file, lose none of each other's.
TEST_F(ProfileTest, TwoProcessesSavingAtOnceLoseNoKey) {
    constexpr int kProcesses = 2, kSaves = 150;
    WriteFile("; the user's\n[Init]\ndevice=3\n");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            char byte;
            (void)!::read(go[0], &byte, 1);  // all start together
            bool ok = true;
            for (int i = 0; i < kSaves; ++i)
                ok = WriteString("Init", "p" + std::to_string(p) + "_" + std::to_string(i), std::to_string(i), file_) &&
                     ok;
            ::_exit(ok ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);  // end of file releases them all
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int lost = 0;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kSaves; ++i)
            lost += GetInt("Init", "p" + std::to_string(p) + "_" + std::to_string(i), -1, file_) != i;
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(GetInt("Init", "device", -1, file_), 3);
    EXPECT_EQ(ReadFile().substr(0, 14), "; the user's\n[");
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"vexa32.ini"}) << "no lock file is left";
}

// Several keys in one replacement, set as one WriteString after another would
// set them, or none at all.
TEST_F(ProfileTest, SeveralKeysAreSavedInOneReplacement) {
    WriteFile("; mine\r\n[Init]\r\nport=1\r\nstate=4\r\n[Ports]\r\nCOM1=/dev/x\r\n");
    vexa::test::FileReplacements replacements(file_);
    ASSERT_TRUE(replacements.Watching());
    std::string why = "unset";
    ASSERT_TRUE(WriteStrings("init", {{"STATE", "0"}, {"lat", "42.500000"}, {"lon", "-71.500000"}, {"lat", "1"}},
                             file_, &why));
    EXPECT_EQ(why, "");
    EXPECT_EQ(replacements.Take(), 1);
    EXPECT_EQ(ReadFile(), "; mine\r\n[Init]\r\nport=1\r\nstate=0\r\nlat=1\r\nlon=-71.500000\r\n[Ports]\r\nCOM1=/dev/x\r\n");

    // A new section too, and a file made from nothing.
    ASSERT_TRUE(WriteStrings("Ports", {{"COM2", "/dev/y"}, {"COM1", "/dev/z"}}, file_));
    EXPECT_EQ(replacements.Take(), 1);
    EXPECT_EQ(GetString("Ports", "COM1", "", 80, file_), "/dev/z");
    EXPECT_EQ(GetString("Ports", "COM2", "", 80, file_), "/dev/y");
    const fs::path fresh = dir_ / "new" / "vexa32.ini";
    ASSERT_TRUE(WriteStrings("Init", {{"device", "2"}, {"port", "0"}}, fresh));
    EXPECT_EQ(Slurp(fresh), "[Init]\ndevice=2\nport=0\n");

    // One bad value refuses them all.
    const std::string before = ReadFile();
    EXPECT_FALSE(WriteStrings("Init", {{"state", "1"}, {"lat", "4\n2"}}, file_, &why));
    EXPECT_EQ(why, "cannot save " + file_.string() + ": the text holds a line break or another control character");
    EXPECT_FALSE(WriteStrings("Init", {{"state", "1"}, {"", "2"}}, file_, &why));
    EXPECT_EQ(why, "cannot save " + file_.string() + ": no section or key name");
    EXPECT_EQ(ReadFile(), before);
    EXPECT_EQ(replacements.Take(), 0);

    // Through a link, into its target.
    fs::create_directories(dir_ / "elsewhere");
    const fs::path link = dir_ / "elsewhere" / "vexa32.ini";
    fs::create_symlink(file_, link);
    ASSERT_TRUE(WriteStrings("Init", {{"state", "2"}, {"port", "3"}}, link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(replacements.Take(), 1);
    EXPECT_EQ(GetInt("Init", "state", -1, file_), 2);
    EXPECT_EQ(GetInt("Init", "port", -1, file_), 3);
}

// A save that fails half way (here the disk fills up) leaves the file as it
// was: never some keys of the set without the others.
TEST_F(ProfileTest, ASaveThatFailsLeavesNoPartOfItsKeys) {
    const std::string before = "[Init]\ndevice=3\n";
    WriteFile(before);
    // Room for the file with one more short key, not with all of them.
    const std::string reported = vexa::test::WithFileSizeLimit(40, [&] {
        std::string error;
        bool ok = WriteStrings("Init", {{"port", "1"}, {"state", "0"}, {"lat", "42.500000"}, {"lon", "-71.500000"}},
                               file_, &error);
        return ok ? std::string("saved") : error;
    });
    EXPECT_EQ(reported, "cannot save " + file_.string() + ": File too large");
    EXPECT_EQ(ReadFile(), before);
}

// What cannot be read is not an empty file: saving over it would lose it.
TEST_F(ProfileTest, AFileThatCannotBeReadIsReportedAndNeverWrittenOver) {
    struct Case {
        const char* legend;
        void (*make)(const fs::path& file);
        const char* reason;
    };
    const Case cases[] = {
        {"a folder in its place", [](const fs::path& f) { fs::create_directory(f); }, "Is a directory"},
        // Reading a process's memory at address 0 fails, even for root.
        {"an I/O error", [](const fs::path& f) { fs::create_symlink("/proc/self/mem", f); }, "Input/output error"},
        {"a FIFO in its place", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); }, "not a regular file"},
        {"far too large",
         [](const fs::path& f) { std::ofstream(f, std::ios::binary) << "[Init]\ndevice=3\n" << std::string(5 << 20, ';'); },
         "File too large"},
        {"no read permission",
         [](const fs::path& f) {
             std::ofstream(f, std::ios::binary) << "[Init]\ndevice=3\n";
             fs::permissions(f, fs::perms::none);
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        c.make(file_);
        if (std::string_view(c.legend) == "no read permission" && ::access(file_.c_str(), R_OK) == 0) {
            std::puts("(root reads without permission: that case is not checked)");
            continue;
        }
        struct stat before{};
        ASSERT_EQ(::lstat(file_.c_str(), &before), 0);

        EXPECT_EQ(ReadError(file_), "cannot read " + file_.string() + ": " + c.reason);
        EXPECT_EQ(GetInt("Init", "device", -1, file_), -1);
        EXPECT_EQ(GetString("Init", "device", "none", 80, file_), "none");

        std::string why = "unset";
        EXPECT_FALSE(WriteString("Init", "state", "0", file_, &why));
        EXPECT_EQ(why, "cannot save " + file_.string() + ": the file cannot be read: " + c.reason);
        EXPECT_FALSE(WriteString("Init", "state", "0", file_));

        struct stat after{};
        ASSERT_EQ(::lstat(file_.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtime, before.st_mtime);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"vexa32.ini"});
    }
}

// A dotfile kept elsewhere stays where it is and stays a link.
TEST_F(ProfileTest, ASaveWritesThroughALinkToItsTarget) {
    fs::create_directories(dir_ / "dotfiles");
    fs::create_directories(dir_ / "conf");
    const fs::path target = dir_ / "dotfiles" / "vexa.ini";
    const fs::path middle = dir_ / "conf" / "middle.ini";
    const fs::path link = dir_ / "conf" / "vexa32.ini";
    std::ofstream(target, std::ios::binary) << "; kept\n[Init]\ndevice=3\n";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("middle.ini", link);
    fs::create_symlink("../dotfiles/vexa.ini", middle);

    ASSERT_TRUE(WriteString("Init", "port", "1", link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "middle.ini");
    EXPECT_EQ(fs::read_symlink(middle), "../dotfiles/vexa.ini");
    EXPECT_EQ(Slurp(target), "; kept\n[Init]\ndevice=3\nport=1\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(GetInt("Init", "port", -1, link), 1);
    EXPECT_EQ(FolderEntries(dir_ / "dotfiles"), std::vector<std::string>{"vexa.ini"});
    EXPECT_EQ(FolderEntries(dir_ / "conf"), (std::vector<std::string>{"middle.ini", "vexa32.ini"}));

    // A link to a file not made yet makes it.
    const fs::path dangling = dir_ / "conf" / "new.ini";
    fs::create_symlink(dir_ / "dotfiles" / "later.ini", dangling);
    ASSERT_TRUE(WriteString("Init", "device", "2", dangling));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(Slurp(dir_ / "dotfiles" / "later.ini"), "[Init]\ndevice=2\n");

    // A loop of links is refused, and left as it is.
    fs::create_symlink("loop-b", dir_ / "conf" / "loop-a");
    fs::create_symlink("loop-a", dir_ / "conf" / "loop-b");
    std::string why;
    EXPECT_FALSE(WriteString("Init", "device", "2", dir_ / "conf" / "loop-a", &why));
    EXPECT_EQ(why, "cannot save " + (dir_ / "conf" / "loop-a").string() + ": Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(dir_ / "conf" / "loop-a"));
}

// A save killed before its rename leaves its temporary file; the next save
// clears it, but never one that a live writer holds.
TEST_F(ProfileTest, StaleTemporaryFilesOfDeadSavesAreCleared) {
    WriteFile("[Init]\ndevice=3\n");
    auto temp = [this](const char* tail) {
        fs::path p = dir_ / (std::string(".vexa32.ini.vexa-tmp.") + tail);
        std::ofstream(p, std::ios::binary) << "[Init]\n";
        return p;
    };
    const fs::path dead = temp("dead01");
    const fs::path fresh = temp("fresh1");
    const fs::path heldHere = temp("held01");
    const fs::path heldElsewhere = temp("other1");
    const fs::path notOurs = dir_ / "vexa32.ini.backup";
    const fs::path longer = temp("longer1");
    std::ofstream(notOurs) << "mine";
    for (const fs::path& p : {dead, heldHere, heldElsewhere, notOurs, longer}) MakeOld(p);

    // A writer in this process holds its file locked.
    int here = ::open(heldHere.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    ASSERT_EQ(::flock(here, LOCK_EX), 0);
    // A writer in another process holds its own; killed, it holds nothing.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t writer = ::fork();
    if (writer == 0) {
        int fd = ::open(heldElsewhere.c_str(), O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ASSERT_GT(writer, 0);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    ASSERT_TRUE(WriteString("Init", "port", "1", file_));
    EXPECT_EQ(FolderEntries(dir_),
              (std::vector<std::string>{".vexa32.ini.vexa-tmp.fresh1", ".vexa32.ini.vexa-tmp.held01",
                                        ".vexa32.ini.vexa-tmp.longer1", ".vexa32.ini.vexa-tmp.other1",
                                        "vexa32.ini", "vexa32.ini.backup"}));

    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(here);
    ASSERT_TRUE(WriteString("Init", "port", "2", file_));
    EXPECT_EQ(FolderEntries(dir_),
              (std::vector<std::string>{".vexa32.ini.vexa-tmp.fresh1", ".vexa32.ini.vexa-tmp.longer1", "vexa32.ini",
                                        "vexa32.ini.backup"}));
    EXPECT_EQ(ReadFile(), "[Init]\ndevice=3\nport=2\n");
}

// Root writes anywhere; a folder that is a file, or a size limit, still fails.
TEST_F(ProfileTest, AFailedSaveSaysWhyAndLeavesTheFileAsItWas) {
    WriteFile("x");
    std::string why;
    EXPECT_FALSE(WriteString("Init", "device", "1", file_ / "vexa32.ini", &why));
    EXPECT_EQ(why, "cannot save " + (file_ / "vexa32.ini").string() + ": Not a directory");
    EXPECT_FALSE(WriteString("Init", "lat", "4\n2", file_, &why));
    EXPECT_EQ(why, "cannot save " + file_.string() + ": the text holds a line break or another control character");

    // A disk that fills up mid-write: the child may write no more than 64 bytes a file.
    const std::string before = "[Init]\ndevice=3\n; " + std::string(100, 'x') + "\n";
    WriteFile(before);
    const std::string reported = vexa::test::WithFileSizeLimit(64, [&] {
        std::string error;
        bool ok = WriteString("Init", "port", "1", file_, &error);
        return ok ? std::string("saved") : error;
    });
    EXPECT_EQ(reported, "cannot save " + file_.string() + ": File too large");
    EXPECT_EQ(ReadFile(), before);
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"vexa32.ini"});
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
