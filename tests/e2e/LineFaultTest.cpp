// What a poor line does to a tracking run: damaged reports never reach the
// record, and a receiver that hangs up leaves the worker waiting, not spinning.

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>
#include <time.h>

#include <cstdio>
#include <set>
#include <string>

#include "protocols/DeviceTable.h"
#include "platform/PrivateProfile.h"
#include "tests/e2e/LinkHarness.h"
#include "tests/link/LinkTestSupport.h"

namespace vexa::e2e {
namespace {

std::string TimeText(const sim::Fix& f) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2s:%.2s:%.2s", f.time, f.time + 2, f.time + 4);
    return text;
}

double ThreadCpuSeconds(pthread_t thread) {
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Every unit of one report carries a wrong checksum: the record must never
// show that report's time, and the reports around it are decoded.
TEST(LineFaultTest, ReportWithBadChecksumsNeverReachesTheRecord) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    LinkHarness link(options);
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    link.StartWorker();
    ASSERT_TRUE(link.WaitForFix(1)) << link.MessagesText();

    // A generic receiver sends three sentences a report.
    const size_t before = link.Sim().SentFixes().size();
    link.Sim().InjectFault(sim::Fault::BadChecksum, 3);
    std::set<std::string> shown;
    ASSERT_TRUE(WaitUntil([&] {
        shown.insert(std::string(link.Take().Time()));
        return link.Sim().SentFixes().size() >= before + 3;
    }));

    // The damaged report is the one second missing from the intact ones.
    const std::vector<sim::Fix> fixes = link.Sim().SentFixes();
    std::set<std::string> intact;
    for (const sim::Fix& f : fixes) intact.insert(TimeText(f));
    int skipped = 0;
    for (size_t i = 1; i < fixes.size(); ++i) {
        const sim::Fix& a = fixes[i - 1];
        auto seconds = [](const sim::Fix& f) {
            auto two = [](const char* d) { return (d[0] - '0') * 10 + (d[1] - '0'); };
            return two(f.time) * 3600 + two(f.time + 2) * 60 + two(f.time + 4);
        };
        const int gap = seconds(fixes[i]) - seconds(a);
        if (gap == 2) {
            ++skipped;
            const int s = seconds(a) + 1;
            char missing[16];
            std::snprintf(missing, sizeof missing, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
            EXPECT_EQ(shown.count(missing), 0u) << "the damaged report of " << missing
                                                << " was decoded";
        }
    }
    EXPECT_EQ(skipped, 1) << "expected exactly one damaged report among " << fixes.size();
    for (const std::string& t : shown) {
        if (t.empty()) continue;
        EXPECT_EQ(intact.count(t), 1u) << t << " was never sent intact";
    }
}

// The receiver's end of the line closes in the middle of a run. The worker
// stays up, its reads fail, and it waits out each read's time-out instead of
// spinning; Stop still ends it.
TEST(LineFaultTest, HangUpLeavesTheWorkerIdle) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    LinkHarness link(options);
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    // The worker keeps reopening its port: give it a name that goes with the
    // terminal, not the terminal's number, which another test may get next.
    const std::filesystem::path name = link.ConfigDir() / "ttyGPS";
    ASSERT_TRUE(test::PointLink(name, link.Sim().SlavePath()));
    ASSERT_TRUE(profile::WriteString("Ports", "COM1", name.string()));
    link.StartWorker();
    ASSERT_TRUE(link.WaitForFix(1)) << link.MessagesText();

    ASSERT_EQ(::unlink(name.c_str()), 0);
    link.Sim().InjectFault(sim::Fault::HangUp);
    ASSERT_TRUE(link.Sim().WaitFor(sim::Event::HungUp, 1, kDeadline));
    const pthread_t worker = link.Runner().NativeHandle();
    const double cpu0 = ThreadCpuSeconds(worker);
    const auto wall0 = std::chrono::steady_clock::now();
    ASSERT_GE(cpu0, 0);
    std::this_thread::sleep_for(2s);
    const double cpu = ThreadCpuSeconds(worker) - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    EXPECT_TRUE(link.WorkerRunning()) << "a failing read must not end the worker";
    // A worker that retried at once would use the whole window; a waiting one
    // a few milliseconds. The bound leaves room for a slow, loaded machine.
    EXPECT_LT(cpu, 0.25 * wall) << "worker used " << cpu << " s of CPU in " << wall << " s";

    link.StopWorker();
    EXPECT_FALSE(link.WorkerRunning());
    EXPECT_TRUE(link.Ui().Messages().empty()) << link.MessagesText();
}

}  // namespace
}  // namespace vexa::e2e
