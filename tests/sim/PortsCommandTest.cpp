// vexa ports as a user runs it: simulated receivers on pseudo-terminals, one
// under a by-id name of a folder standing in for /dev, one mapped in [Ports].

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/Process.h"
#include "tests/sim/PtyClient.h"

namespace vexa::sim {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Runs the built vexa program's ports command and compares what it prints with the expected text.
// Each test has its own folder with a device tree and a configuration tree, and the child
// processes find them through environment variables set in SetUp. The receivers are vexa simulate
// processes that print their terminal's path as their first line. A test waits for that path
// before it writes the [Ports] mapping, and only then runs the command.
std::string Vexa() {
    const char* dir = std::getenv("VEXA_BINARY_DIR");
    return dir && *dir ? std::string(dir) + "/apps/vexa" : std::string();
}

// The terminal's path, the simulator's first line.
std::string WaitForPath(const test::Process& sim) {
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = sim.Output();
        const size_t nl = out.find('\n');
        // Only a line that has its line end counts, so a path still being written is not returned
        // in part.
        if (nl != std::string::npos) return out.substr(0, nl);
        std::this_thread::sleep_for(milliseconds(20));
    }
    // An empty path means that the patience ran out; the callers' assertions on the path then
    // fail.
    return {};
}

class PortsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // Fatal, so no test body runs without a program to start.
        ASSERT_FALSE(Vexa().empty()) << "VEXA_BINARY_DIR is not set";
        root_ = test::UniquePath("ports");
        // Clears what a stopped earlier run may have left under this name.
        fs::remove_all(root_);
        fs::create_directories(root_ / "dev" / "serial" / "by-id");
        fs::create_directories(root_ / "config");
        ::setenv("VEXA_DEV_DIR", (root_ / "dev").c_str(), 1);
        ::setenv("VEXA_CONFIG_DIR", (root_ / "config").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VEXA_DEV_DIR");
        ::unsetenv("VEXA_CONFIG_DIR");
        fs::remove_all(root_);
    }

    // The exit status goes back to the caller unjudged, because one of the tests expects a
    // refusal.
    std::string Ports(std::vector<std::string> args, int& status) {
        args.insert(args.begin(), {Vexa(), "ports"});
        test::Process ports(args, (root_ / "ports.out").string());
        status = ports.Wait(milliseconds(60000));
        return ports.Output();
    }

    fs::path root_;
};

TEST_F(PortsCommand, ListsStableNamesMappedPortsAndWhatAnswers) {
    const fs::path byId = root_ / "dev" / "serial" / "by-id" / "usb-Sim_GPS-if00-port0";
    test::Process nmea({Vexa(), "simulate", "--device", "7", "--period", "0.25", "--link", byId.string()},
                       (root_ / "nmea.out").string());
    test::Process rockwell({Vexa(), "simulate", "--device", "4", "--period", "0.25"}, (root_ / "rockwell.out").string());
    const std::string nmeaPath = WaitForPath(nmea), rockwellPath = WaitForPath(rockwell);
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix.
    ASSERT_EQ(nmeaPath.rfind("/dev/pts/", 0), 0u) << nmea.Output();
    ASSERT_EQ(rockwellPath.rfind("/dev/pts/", 0), 0u) << rockwell.Output();
    // The kernel's name of the device the by-id link stands for.
    fs::create_symlink(nmeaPath, root_ / "dev" / "ttyUSB0");
    // The temporary stream is closed at the end of this statement, so the mapping is on disk
    // before the command runs.
    std::ofstream(root_ / "config" / "vexa32.ini") << "[Ports]\nCOM2=" << rockwellPath << "\n";

    int status = -1;
    const std::string out = Ports({}, status);
    EXPECT_EQ(status, 0) << out;
    // The by-id device comes first. The second receiver has no name in the device folder and is
    // listed only because COM2 maps to it.
    EXPECT_EQ(out, byId.string() + " -> " + (root_ / "dev" / "ttyUSB0").string() +
                       ": NMEA ($GPRMC) at 4800,8,N,1\n" + rockwellPath +
                       ", COM2: Rockwell binary messages at 9600,8,O,1\n");

    // Without listening, the names alone; the port stays free meanwhile.
    const std::string names = Ports({"--listen", "0"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(names, byId.string() + " -> " + (root_ / "dev" / "ttyUSB0").string() + "\n" + rockwellPath + ", COM2\n");
}

TEST_F(PortsCommand, TellsASilentPortABusyOneAndAMappedPathThatIsNoDevice) {
    // A terminal whose far side says nothing.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The far side can be opened only after grantpt and unlockpt, in this order.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a buffer that a later call may overwrite, so the path is copied at once.
    const std::string silent = ::ptsname(master);
    // One held by another program, as a running worker holds its port.
    test::Process busySim({Vexa(), "simulate", "--device", "7"}, (root_ / "busy.out").string());
    const std::string busyPath = WaitForPath(busySim);
    ASSERT_FALSE(busyPath.empty());
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    const int holder = ::open(busyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // TIOCEXCL makes later opens fail, except those of a privileged process. The lock taken next
    // is advisory and shows only to a program that tries to lock the port too.
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    std::ofstream(root_ / "config" / "vexa32.ini")
        << "[Ports]\nCOM1=" << silent << "\nCOM3=" << busyPath << "\nCOM4=/nowhere/ttyUSB9\n";

    int status = -1;
    const std::string out = Ports({"--listen", "100"}, status);
    EXPECT_EQ(status, 0) << out;
    // A port that can't be opened gets its reason on its own line, while the command goes on to
    // the next and still ends with 0.
    EXPECT_EQ(out, silent + ", COM1: nothing heard\n" + busyPath + ", COM3: cannot open: in use by another program\n" +
                       "/nowhere/ttyUSB9, COM4: cannot open: no such device\n");
    ::close(holder);
    ::close(master);
}

TEST_F(PortsCommand, RefusesBadArguments) {
    int status = -1;
    const std::string out = Ports({"--listen", "-1"}, status);
    // Status 2 marks bad arguments, unlike the 0 that is returned even when ports can't be opened.
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("vexa ports: --listen: '-1' is not"), std::string::npos) << out;
    const std::string help = Ports({"--help"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(help.find("usage: vexa ports"), std::string::npos);
}

}  // namespace
}  // namespace vexa::sim
