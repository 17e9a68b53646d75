// vexa track and vexa monitor as a user runs them, against the simulated
// receiver on COM1.

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>

#include "HostHarness.h"

namespace vexa::hosts::test {
namespace {

// Runs vexa commands next to a simulated receiver and judges them by exit status, output, the
// saved settings and the recorded log. The usual order is Simulate, SaveSettings, then Vexa for a
// run that ends by itself, or Start for one that the test watches and signals. Status 0 is a run
// that stopped when asked, by time or by signal, 1 one that failed, and 2 arguments that were
// refused. The log tests share one layout: records of 56 bytes with the status at 0, latitude at 8
// and longitude at 16.
class Track : public HostCommand {};

TEST_F(Track, WithoutADisplayItMapsNoQt) {
    Simulate(7);
    SaveSettings(7);
    auto run = Start({"track", "--json"});
    // The map is read after two lines of output, when tracking is under way, so libraries loaded
    // later than at program start are caught as well.
    ASSERT_TRUE(run->WaitForOutput([](const std::string& out, const std::string&) { return Lines(out).size() >= 2; }));
    const std::string maps = run->Maps();
    // An empty text would pass both searches below without showing anything.
    ASSERT_FALSE(maps.empty());
    EXPECT_EQ(maps.find("libQt6"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libvexa32-dialogs"), std::string::npos) << maps;
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Finish().status, 0);
}

TEST_F(Track, PrintsJsonLinesForSecondsThenStopsAndSavesThePosition) {
    Simulate(3);
    SaveSettings(3);
    Outcome o = Vexa({"track", "--seconds", "4", "--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines = Lines(o.out);
    // Two lines and not four, as connecting takes part of the 4 seconds.
    ASSERT_GE(lines.size(), 2u) << o.out << o.err;
    // Starts below zero so that a first line with 0 bytes is allowed. From then on the count may
    // stand still but must not fall.
    int64_t lastBytes = -1;
    for (const std::string& line : lines) {
        ASSERT_EQ(line.front(), '{') << line;
        ASSERT_EQ(line.back(), '}') << line;
        for (const char* key : {"status", "latitude", "longitude", "elevation", "speed", "heading", "date", "time",
                                "totalBytes"})
            EXPECT_FALSE(JsonField(line, key).empty()) << key << " in " << line;
        const auto bytes = static_cast<int64_t>(JsonNumber(line, "totalBytes"));
        EXPECT_GE(bytes, lastBytes) << line;
        lastBytes = bytes;
    }
    const std::string& last = lines.back();
    EXPECT_GE(JsonNumber(last, "status"), 1) << last;
    EXPECT_GT(lastBytes, 0) << last;
    // Stop saved the reported position, "%f"-formatted, in place of the start.
    const std::string saved = InitValue(Config(), "lat");
    EXPECT_NE(saved, "42.4");
    // Comparing lengths fixes the form: two digits, the point and six decimals. The value is
    // checked on the next line, with room for the receiver's movement.
    EXPECT_EQ(saved.size(), std::string("42.500000").size()) << saved;
    EXPECT_NEAR(std::stod(saved), 42.5, 0.01) << saved;
}

TEST_F(Track, ColumnsByDefaultAndEveryTickSeconds) {
    Simulate(7);
    SaveSettings(7);
    Outcome o = Vexa({"track", "--seconds", "5", "--tick", "2"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines = Lines(o.out);
    // Ticks at 2 and 4 s; never one a second.
    ASSERT_GE(lines.size(), 1u) << o.err;
    // One line a second would give about four or five in this time, so the upper bound shows that
    // --tick is obeyed.
    EXPECT_LE(lines.size(), 2u) << o.out;
    for (const std::string& line : lines) {
        // Eight tabs separate nine columns, as many as the keys that the JSON test looks for.
        size_t tabs = static_cast<size_t>(std::count(line.begin(), line.end(), '\t'));
        EXPECT_EQ(tabs, 8u) << line;
    }
}

TEST_F(Track, InterruptOrTerminateStopsAndExitsZero) {
    for (int number : {SIGINT, SIGTERM}) {
        Simulate(3);
        SaveSettings(3);
        std::unique_ptr<Running> run = Start({"track"});
        // Signalling after two lines makes sure that there is a received position to save when the
        // run stops.
        ASSERT_TRUE(run->WaitForOutput([](const std::string& out, const std::string&) { return Lines(out).size() >= 2; }))
            << run->Err();
        run->Signal(number);
        Outcome o = run->Finish();
        EXPECT_EQ(o.status, 0) << strsignal(number) << o.err;
        EXPECT_NEAR(std::stod(InitValue(Config(), "lon")), -71.5, 0.01) << ReadWhole(Config());
        // The settings are removed so that the second signal's round cannot pass on the longitude
        // saved by the first.
        fs::remove(Config());
    }
}

TEST_F(Track, RecordsALogThatPlaysBackToItsLastRecord) {
    Simulate(3);
    SaveSettings(3);
    const fs::path log = dir_ / "drive.log";
    Outcome o = Vexa({"track", "--seconds", "4", "--record", log.string()});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string bytes = ReadWhole(log);
    ASSERT_GE(bytes.size(), 56u) << o.out;
    // A remainder would mean a record written in part, which would shift all those appended after
    // it.
    ASSERT_EQ(bytes.size() % 56, 0u);

    // --append keeps what is there.
    Outcome more = Vexa({"track", "--seconds", "2", "--record", log.string(), "--append"});
    ASSERT_EQ(more.status, 0) << more.err;
    const std::string both = ReadWhole(log);
    ASSERT_GT(both.size(), bytes.size());
    EXPECT_EQ(both.substr(0, bytes.size()), bytes);

    // The last record, as the control applies it, in full precision.
    Outcome play = Vexa({"play", log.string(), "--speed", "60", "--json"});
    ASSERT_EQ(play.status, 0) << play.err;
    std::vector<std::string> lines = Lines(play.out);
    ASSERT_GE(lines.size(), 2u) << play.out;
    double latitude = 0, longitude = 0;
    // The last record starts 56 bytes before the end. In a log of 280 bytes that is 224, with the
    // latitude at 232 and the longitude at 240. memcpy is used because these places need not be
    // aligned for a double.
    std::memcpy(&latitude, both.data() + both.size() - 56 + 8, 8);
    std::memcpy(&longitude, both.data() + both.size() - 56 + 16, 8);
    // Exact equality needs the JSON to print enough digits to give back the same double.
    EXPECT_EQ(JsonNumber(lines.back(), "latitude"), latitude) << lines.back();
    EXPECT_EQ(JsonNumber(lines.back(), "longitude"), longitude) << lines.back();
    // A log has no count of bytes received, so the key must be left out in playback, not shown as
    // 0.
    EXPECT_TRUE(JsonField(lines.back(), "totalBytes").empty()) << lines.back();
}

TEST_F(Track, RecordsReachTheFileWhileItRuns) {
    Simulate(3);
    SaveSettings(3);
    const fs::path log = dir_ / "live.log";
    std::unique_ptr<Running> run = Start({"track", "--record", log.string()});
    // Two records on disk while it still runs; a crash then keeps them whole.
    ASSERT_TRUE(run->WaitForOutput([&](const std::string&, const std::string&) {
        std::error_code ec;
        // The log may not exist yet, and the overload with an error code does not throw then. It
        // returns the largest value instead, which is over 112, so the test of ec is needed.
        return fs::file_size(log, ec) >= 112 && !ec;
    })) << run->Err();
    // SIGKILL cannot be caught, so nothing is flushed on the way out: what the file holds was
    // written while the run went on.
    run->Signal(SIGKILL);
    Outcome o = run->Finish();
    EXPECT_EQ(o.status, 128 + SIGKILL);
    EXPECT_EQ(fs::file_size(log) % 56, 0u);
}

// The disk fills up while vexa records: it says why and exits 1, and the log
// keeps whole records only, also after an --append to a log that was torn.
TEST_F(Track, ARecordingThatFillsTheDiskEndsTheRunWithTheReason) {
    Simulate(3);
    SaveSettings(3);
    const fs::path log = dir_ / "drive.log";
    // 73 records and 8 bytes of a 74th, as a 4 KB disk leaves them.
    std::string before;
    // 73 records of 56 bytes make 4088 bytes; the 8 bytes added below bring the file to 4096.
    for (int i = 0; i < 73; ++i) {
        // Sets the first byte to 3 and the rest to zero, which reads as a status of 3 in a
        // little-endian 32-bit integer.
        char record[56] = {3};
        const double latitude = 42 + i * 1e-4, longitude = -71.5;
        const int32_t stamp = 1110204309 + i;
        std::memcpy(record + 8, &latitude, 8);
        std::memcpy(record + 16, &longitude, 8);
        std::memcpy(record + 48, &stamp, 4);
        before.append(record, sizeof record);
    }
    std::ofstream(log, std::ios::binary) << before << std::string(8, '\x55');
    ASSERT_EQ(fs::file_size(log), 4096u);

    // vexa may write no file beyond one record after the torn one (ulimit -f:
    // it takes the write's failure, not the signal that would kill it).
    constexpr rlim_t kLimit = 4088 + 56 + 20;
    std::unique_ptr<Running> run;
    {
        // The child takes over the limit when it starts. The old one is put back right after, so
        // that the test's own writes are not held to it.
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Just the soft limit is lowered; with the hard one unchanged, the process may raise it
        // again. The limit is 4164: the first new record ends at 4144 and fits, the second would
        // end at 4200 and gets 20 bytes at most.
        const rlimit limit{kLimit, previous.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        run = Start({"track", "--seconds", "60", "--tick", "60", "--record", log.string(), "--append"});
        ::setrlimit(RLIMIT_FSIZE, &previous);
    }
    Outcome o = run->Finish();
    // Running the full 60 seconds would end in 0, so a 1 shows that the failed write ended the
    // run.
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("Recording to " + log.string() + " stopped: File too large."), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("vexa track: stopped"), std::string::npos) << o.err;
    // The torn tail was kept beside the log and cut; the record the disk took
    // only part of was taken back.
    EXPECT_EQ(ReadWhole(dir_ / "drive.log.torn-4088"), std::string(8, '\x55'));
    const std::string after = ReadWhole(log);
    // Exactly one new record stays: the 8 torn bytes are gone from the front of it and the partly
    // written one from behind it.
    ASSERT_EQ(after.size(), 4088u + 56u);
    EXPECT_EQ(after.substr(0, before.size()), before);
    int32_t status = -1;
    std::memcpy(&status, after.data() + 4088, 4);
    EXPECT_GE(status, 1);
}

TEST_F(Track, SettingsThatFailTheChecksWithoutADisplay) {
    Simulate(3);
    // SaveSettings is not called here; this section, with lat and lon left empty, is written in
    // its place.
    std::ofstream(Config(), std::ios::app) << "[Init]\ndevice=3\nport=0\nstate=0\nlat=\nlon=\n";
    Outcome o = Vexa({"track", "--seconds", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("not accepted"), std::string::npos) << o.err;
    // The check's own message comes first.
    EXPECT_GT(o.err.find("vexa track:"), 0u) << o.err;
}

TEST_F(Track, RefusesArgumentsItCannotUse) {
    // 0 and 61 lie just outside the range of --tick. --append is given without --record, --record
    // without its file, and --seconds to monitor, which does not take it.
    const std::vector<std::vector<std::string>> cases = {
        {"track", "--tick", "0"},     {"track", "--tick", "61"},   {"track", "--tick", "1.5"},
        {"track", "--seconds", "-1"}, {"track", "--append"},       {"track", "--record"},
        {"track", "--frobnicate"},    {"monitor", "--seconds", "1"}, {"track", "extra"},
    };
    for (const auto& args : cases) {
        // No receiver and no settings are set up, so the refusal must come from the arguments
        // alone.
        Outcome o = Vexa(args);
        EXPECT_EQ(o.status, 2) << args[1];
        EXPECT_NE(o.err.find("vexa " + args[0] + ":"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
    }
    Outcome help = Vexa({"track", "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"--tick", "--record", "--append", "--seconds", "--json", "totalBytes"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST_F(Track, ARecordingThatCannotBeOpenedEndsTheRun) {
    Simulate(3);
    SaveSettings(3);
    Outcome o = Vexa({"track", "--seconds", "30", "--record", (dir_ / "absent" / "x.log").string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot record to"), std::string::npos) << o.err;
}

// The run cannot begin: each hosting command names the port, its path and why,
// as 'vexa link' does, and exits 1 at once, whatever it was asked to wait for.
TEST_F(Track, APortThatCannotBeOpenedEndsTheRunWithItsReason) {
    const fs::path missing = dir_ / "no-tty";
    const fs::path file = dir_ / "got.csv";
    // A proper file to send, so that the port is the one thing that stops the command.
    std::ofstream(dir_ / "send.csv") << "42.5,-71.5\n";
    struct Case {
        std::vector<std::string> args;
        fs::path port;
        std::string why;
    };
    const std::vector<Case> cases = {
        {{"track", "--seconds", "60"}, missing, "no such device"},
        {{"track", "--json"}, dir_, "a directory, not a serial device"},
        {{"waypoints", "get", "-o", file.string()}, missing, "no such device"},
        {{"waypoints", "send", "--wait", "0", (dir_ / "send.csv").string()}, missing, "no such device"},
    };
    for (const Case& c : cases) {
        // The settings are made anew for each case, so that the port mapped in the round before
        // does not stay in force.
        fs::remove(Config());
        SaveSettings(3);
        MapCom1(c.port.string());
        Outcome o = Vexa(c.args);
        const std::string command = c.args[0];
        EXPECT_EQ(o.status, 1) << command << ": " << o.err;
        // Both lines are matched as one string, so the reason must come directly before the line
        // that says the link ended.
        EXPECT_NE(o.err.find("vexa " + command + ": Can't open specified COM port. COM1 (" + c.port.string() +
                             "): " + c.why + "\nvexa " + command + ": the link ended\n"),
                  std::string::npos)
            << o.err;
        // This message would mean that the command had waited for a receiver although its port was
        // never open.
        EXPECT_EQ(o.err.find("no answer from the receiver"), std::string::npos) << o.err;
        // "waypoints get" must not leave an output file behind when it has received nothing.
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(Track, MonitorNeedsADisplay) {
    Simulate(3);
    SaveSettings(3);
    Outcome o = Vexa({"monitor"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no display"), std::string::npos) << o.err;
}

TEST_F(Track, MonitorRunsUntilTerminated) {
    sim::Simulator& sim = Simulate(3);
    SaveSettings(3);
    std::unique_ptr<Running> run = Start({"monitor"}, true);
    // Tracking has begun once the receiver hears the host.
    ASSERT_TRUE(sim.WaitFor(sim::Event::PeerConnected, 1, kPatience)) << run->Err();
    // Counts from the fixes sent so far: with 5 already out it waits for 7. The monitor then has
    // fresh positions before it is told to stop.
    ASSERT_TRUE(sim.WaitForFixes(sim.SentFixes().size() + 2, kPatience));
    run->Signal(SIGTERM);
    Outcome o = run->Finish();
    EXPECT_EQ(o.status, 0) << o.err;
    // Stopping by signal must save the position for monitor as it does for track.
    EXPECT_NEAR(std::stod(InitValue(Config(), "lat")), 42.5, 0.01) << o.err;
}

}  // namespace
}  // namespace vexa::hosts::test
