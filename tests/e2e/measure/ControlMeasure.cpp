// Measurements of the control over simulated receivers (a program, not a test):
//
//   control_measure cpu [seconds]          host and worker CPU while one control
//                                          tracks a 1 Hz receiver (Tick every
//                                          second), scaled to one minute
//   control_measure many [count] [s]       `count` (32) controls in one process,
//                                          each tracking its own receiver
//   control_measure stop [samples]         Stop's latency while tracking
//   control_measure stop-many [count]      `count` (32) tracking controls
//                                          destroyed together, to the end of
//                                          every stop, and one Stop beside it
//   control_measure play [hours]           playback of a log of `hours` (24) at
//                                          speed 60 on a clock stepped a second
//                                          a tick: CPU per played hour
//   control_measure play-live [seconds]    the same with the real timers and
//                                          clock, for `seconds` (60 = one hour)
//   control_measure upload [count] [quick] SendToDevice of `count` (1024)
//                                          waypoints to a GPS 45 at 9600 baud,
//                                          against the wire time of its bytes;
//                                          `quick` with quick transfers
//   control_measure lock [starts]          the longest wait of a getter on the
//                                          lock while the worker answers the
//                                          binary announcement (writes under it)

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/sim/Simulator.h"
#include "control/core/LogRecord.h"
#include "control/VEXACtrl.h"
#include "control/core/ControlCorePrivate.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "protocols/DeviceTable.h"
#include "tests/e2e/LinkHarness.h"

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace vexa {
namespace {

// Runs one of eight measurements, picked by the first argument, and prints its figures. Most put
// one or more controls on simulated receivers; the two playback modes feed a control from a
// generated log instead. Each takes baselines once its setup is done, lets the work run, and
// subtracts. The main thread is the host: it runs the Qt event loop, and its own CPU time is what
// counts as host time. Settings reach a control through the shared profile, so they must be
// written before its Start, and a simulator must outlive the control on its line.
double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

// Reads a CPU clock in seconds. The zeroed timespec makes a failed read come out as 0 instead of
// garbage.
double CpuOf(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU time used so far by another thread of this process. The thread must still exist, so callers
// take their last reading before they stop or destroy the control that owns it.
double ThreadCpu(pthread_t thread) {
    clockid_t clock;
    return pthread_getcpuclockid(thread, &clock) == 0 ? CpuOf(clock) : 0.0;
}

// Counts the calling thread only, so both readings of a difference have to come from the same
// thread.
double HostCpu() { return CpuOf(CLOCK_THREAD_CPUTIME_ID); }

// Opens the control's internals; the measurements need them for the worker's thread handle.
CVEXACtrlAccess::Impl& D(CVEXACtrl& c) { return CVEXACtrlAccess::Of(c); }

// Runs the event loop until `done` holds or `limit` has passed.
bool RunUntil(const std::function<bool()>& done, Steady::duration limit) {
    // The limit is checked only between passes, and a pass with nothing pending returns at once.
    // The wait therefore polls without sleeping and uses host CPU, which is why baselines are
    // taken after it.
    const Steady::time_point end = Steady::now() + limit;
    while (!done() && Steady::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, because the condition may have come true in the very pass that used up the
    // limit.
    return done();
}

// Sleeps in the event loop between events, so unlike RunUntil the waiting itself adds next to
// nothing to the host's CPU time. Qt may fire a timer of 2 s or more up to 5 % off, so callers
// measure the real span and divide by that.
void RunFor(Steady::duration span) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(span), &loop,
                       &QEventLoop::quit);
    loop.exec();
}

// Saved settings for `device` on COM1, mapped to `path`.
void SaveSettings(int device, const std::string& path) {
    profile::WriteString("Init", "device", std::to_string(device));
    profile::WriteString("Init", "port", "0");
    profile::WriteString("Init", "state", "0");
    profile::WriteString("Init", "lat", "42 30");
    profile::WriteString("Init", "lon", "-71 30");
    profile::WriteString("Ports", "COM1", path);
}

// Returns null after printing the reason when the simulator cannot start. Callers declare the
// simulator before the control, so that the control is destroyed first and never outlives the far
// end of its line.
std::unique_ptr<sim::Simulator> StartSimulator(sim::Options options) {
    auto s = std::make_unique<sim::Simulator>(std::move(options));
    std::string error;
    if (!s->Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return nullptr;
    }
    return s;
}

// Starts `control` from the saved settings on the simulator and waits for its
// first fix; the port is open once the worker has counted bytes.
bool Track(CVEXACtrl& control, sim::Simulator& s, int device, int32_t tick = -1) {
    SaveSettings(device, s.SlavePath());
    if (!control.Start(tick)) return false;
    // A status of 2 or more counts as a fix. Ticks already arrive during this wait, hence the tick
    // baselines taken afterwards.
    return RunUntil([&] { return control.Status() >= 2; }, 30s);
}

int MeasureCpu(int seconds) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    auto s = StartSimulator(options);
    if (!s) return 1;
    CVEXACtrl control;
    int ticks = 0;
    QObject::connect(&control, &CVEXACtrl::Tick, [&] { ++ticks; });
    if (!Track(control, *s, DeviceGenericNmea)) return 1;
    // Taken after Track, when the worker is running.
    const pthread_t worker = D(control).runner.NativeHandle();
    const double host0 = HostCpu(), worker0 = ThreadCpu(worker);
    const int ticks0 = ticks;
    const Steady::time_point from = Steady::now();
    RunFor(std::chrono::seconds(seconds));
    const double wall = Seconds(Steady::now() - from);
    // Read before Stop, while the worker thread still exists.
    const double host = HostCpu() - host0, work = ThreadCpu(worker) - worker0;
    control.Stop();
    std::printf("one control tracking a 1 Hz generic NMEA receiver at 4800 baud, Tick every second\n");
    // CPU seconds over wall seconds, times 60e3 for milliseconds per minute: 0.012 s of CPU in 30
    // s gives 24 ms per minute, or 0.04 %.
    std::printf("  %.1f s, %d ticks: host thread %.1f ms, worker %.1f ms; per minute %.1f ms CPU (%.3f %%)\n",
                wall, ticks - ticks0, host * 1e3, work * 1e3, (host + work) / wall * 60e3,
                (host + work) / wall * 100);
    return 0;
}

int MeasureMany(int count, int seconds) {
    std::vector<std::unique_ptr<sim::Simulator>> sims;
    std::vector<std::unique_ptr<CVEXACtrl>> controls;
    int ticks = 0;
    for (int i = 0; i < count; ++i) {
        sim::Options options;
        options.device = DeviceGenericNmea;
        // Start latitudes lie 0.1 degree apart, so that a control's position later tells which
        // receiver it follows.
        options.latitude = 40 + 0.1 * i;
        sims.push_back(StartSimulator(options));
        if (!sims.back()) return 1;
        controls.push_back(std::make_unique<CVEXACtrl>());
        // One counter for all the controls: 32 of them over 60 s should come to about 1920 ticks.
        QObject::connect(controls.back().get(), &CVEXACtrl::Tick, [&] { ++ticks; });
        // Each worker opens its port before COM1 is pointed at the next one.
        if (!Track(*controls.back(), *sims.back(), DeviceGenericNmea)) {
            std::fprintf(stderr, "control %d found no fix\n", i);
            return 1;
        }
    }
    std::vector<pthread_t> workers;
    for (auto& c : controls) workers.push_back(D(*c).runner.NativeHandle());
    // Sums over all the workers. The handles stay good until the controls are destroyed, so both
    // calls come before the clear below.
    const auto workerCpu = [&] {
        double sum = 0;
        for (pthread_t w : workers) sum += ThreadCpu(w);
        return sum;
    };
    const double host0 = HostCpu(), workers0 = workerCpu();
    const int ticks0 = ticks;
    const Steady::time_point from = Steady::now();
    RunFor(std::chrono::seconds(seconds));
    const double wall = Seconds(Steady::now() - from);
    const double host = HostCpu() - host0, work = workerCpu() - workers0;
    // The tolerance of 0.05 is half the spacing: control 3 must read between 40.25 and 40.35,
    // which excludes its neighbours at 40.2 and 40.4.
    int apart = 0;
    for (int i = 0; i < count; ++i) {
        // Each follows its own receiver.
        if (std::abs(controls[size_t(i)]->Latitude() - (40 + 0.1 * i)) < 0.05) ++apart;
    }
    // Destroyed together, as a window closing with them; until each has closed
    // its port, waited its 500 ms and saved its position.
    const Steady::time_point stopFrom = Steady::now();
    controls.clear();
    // Destroying a control can leave its stop still in progress; without this wait the time would
    // miss the rest of it. The simulators are still alive here.
    FinishPendingStops();
    const double stopAll = Seconds(Steady::now() - stopFrom);
    std::printf("%d controls in one process, each tracking its own 1 Hz receiver, Tick every second\n",
                count);
    std::printf("  %.1f s, %d ticks, %d/%d on their own track: host thread %.1f ms, workers %.1f ms;\n"
                "  per minute %.1f ms CPU in all (%.2f %% of one core); destroying all, to the last stop's end, %.2f s\n",
                wall, ticks - ticks0, apart, count, host * 1e3, work * 1e3,
                (host + work) / wall * 60e3, (host + work) / wall * 100, stopAll);
    // A control on the wrong track fails the run, whatever the timings.
    return apart == count ? 0 : 1;
}

// `count` controls tracking, then stopped together: destroyed (a window that
// closes with them), each stop ended; one Stop beside it.
int MeasureStopMany(int count) {
    std::vector<std::unique_ptr<sim::Simulator>> sims;
    std::vector<std::unique_ptr<CVEXACtrl>> controls;
    // Gives up at the first control that cannot start or finds no fix; the two vectors then clean
    // up what was started.
    const auto startAll = [&] {
        for (int i = 0; i < count; ++i) {
            sim::Options options;
            options.device = DeviceGenericNmea;
            sims.push_back(StartSimulator(options));
            if (!sims.back()) return false;
            controls.push_back(std::make_unique<CVEXACtrl>());
            if (!Track(*controls.back(), *sims.back(), DeviceGenericNmea)) return false;
        }
        return true;
    };
    if (!startAll()) return 1;
    Steady::time_point from = Steady::now();
    // Timed alone, while the other controls go on tracking.
    controls.back()->Stop();
    const double one = Seconds(Steady::now() - from);
    // The stopped control goes before its simulator, and both before the clock is read again, so
    // their destruction is not charged to the group.
    controls.pop_back();
    sims.pop_back();
    from = Steady::now();
    controls.clear();
    FinishPendingStops();
    const double all = Seconds(Steady::now() - from);
    std::printf("stopping tracking controls: one Stop %.3f s; %d destroyed together, until every stop ended, %.3f s\n",
                one, count - 1, all);
    return 0;
}

int MeasureStop(int samples) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    auto s = StartSimulator(options);
    if (!s) return 1;
    CVEXACtrl control;
    std::vector<double> total;
    for (int i = 0; i < samples; ++i) {
        if (!Track(control, *s, DeviceGenericNmea)) return 1;
        // The delay is 300 ms plus (137 * i) mod 700, so it stays between 300 and 999 ms: 300 for
        // sample 0, 985 for sample 5, 422 for sample 6. As 137 and 700 share no factor, no delay
        // repeats within 700 samples.
        RunFor(std::chrono::milliseconds(300 + 137 * i % 700));  // anywhere in a read
        const Steady::time_point from = Steady::now();
        control.Stop();
        total.push_back(Seconds(Steady::now() - from) * 1e3);
    }
    // Sorted for the figures below. The median is the element at size / 2, so for 20 samples the
    // upper of the two middle ones. At least one sample is needed, which main ensures.
    std::sort(total.begin(), total.end());
    std::printf("Stop while tracking (its fixed 500 ms wait included), %d samples\n", samples);
    std::printf("  min %.1f ms  median %.1f  max %.1f; beyond the 500 ms: median %.1f, max %.1f ms\n",
                total.front(), total[total.size() / 2], total.back(), total[total.size() / 2] - 500,
                total.back() - 500);
    return 0;
}

std::string WriteDayLog(int hours) {
    // The name is fixed; truncating drops whatever an interrupted run left behind.
    const std::string path = (std::filesystem::temp_directory_path() / "vexa-measure-day.log").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const int32_t t0 = 1700000000;
    // One record for each second, with consecutive time stamps: 24 hours make 86400 records. The
    // position drifts by 1e-5 degree a record, less than 0.87 degree over the whole day.
    for (int i = 0; i < hours * 3600; ++i) {
        LogRecord r;
        r.status = 3;
        r.latitude = 42 + i * 1e-5;
        r.longitude = -71 - i * 1e-5;
        r.elevation = 100 + i % 50;
        r.heading = i % 360;
        r.speed = 30;
        r.timeStamp = t0 + i;
        LogRecordBytes b;
        EncodeLogRecord(r, b);
        out.write(reinterpret_cast<const char*>(b), sizeof b);
    }
    // The stream is closed on the way out, so the log is complete on disk before a caller plays
    // it.
    return path;
}

int MeasurePlay(int hours) {
    const std::string path = WriteDayLog(hours);
    FixedClock clock{ClockReading{2024, 1, 1, 0, 0, 0, 0, false}};
    clock.SetUnixSeconds(1800000000);
    // Replaces the clock for the whole process, so it comes before the control is made and is
    // undone before `clock` goes out of scope.
    SetClock(&clock);
    CVEXACtrl control;
    int ends = 0;
    QObject::connect(&control, &CVEXACtrl::EndOfLog, [&] { ++ends; });
    if (!control.PlayLog(QString::fromStdString(path), 1)) return 1;
    control.SetLogSpeed(60);
    const double cpu0 = HostCpu();
    const Steady::time_point from = Steady::now();
    int steps = 0;
    // Calls the tick handler by hand and runs no event loop here, so nothing waits for real time.
    // At speed 60 a stepped second covers 60 records, and a 24-hour log takes about 1440 ticks.
    while (!control.AtEndOfLog()) {
        clock.AdvanceSeconds(1);
        control.OnTimer(CVEXACtrl::kTickTimer);
        ++steps;
    }
    const double cpu = HostCpu() - cpu0, wall = Seconds(Steady::now() - from);
    control.Stop();
    SetClock(nullptr);
    std::filesystem::remove(path);
    std::printf("playback of a %d-hour log (one record a second) at speed 60, Tick every second,\n"
                "  on a clock stepped a second a tick: %d ticks, EndOfLog %d, %.1f ms CPU in all,\n"
                "  %.2f ms CPU per played hour (%.1f ms wall in all)\n",
                hours, steps, ends, cpu * 1e3, cpu * 1e3 / hours, wall * 1e3);
    // The end must have been announced exactly once.
    return ends == 1 ? 0 : 1;
}

int MeasurePlayLive(int seconds) {
    // At speed 60 this log lasts 1440 s, so `seconds` should stay below that for the played hours
    // to hold.
    const std::string path = WriteDayLog(24);
    CVEXACtrl control;
    int ticks = 0;
    QObject::connect(&control, &CVEXACtrl::Tick, [&] { ++ticks; });
    if (!control.PlayLog(QString::fromStdString(path), 1)) return 1;
    control.SetLogSpeed(60);
    const double cpu0 = HostCpu();
    const Steady::time_point from = Steady::now();
    // The playback's timers fire only while an event loop runs.
    RunFor(std::chrono::seconds(seconds));
    const double cpu = HostCpu() - cpu0, wall = Seconds(Steady::now() - from);
    // Wall seconds times the speed, in hours: 60 s make 1 played hour.
    const double played = wall * 60 / 3600;
    control.Stop();
    std::filesystem::remove(path);
    std::printf("playback at speed 60 with the real timers for %.1f s (%.2f played hours), %d ticks:\n"
                "  %.1f ms CPU, %.2f ms per played hour\n",
                wall, played, ticks, cpu * 1e3, cpu * 1e3 / played);
    return 0;
}

int MeasureUpload(int count, bool quick) {
    sim::Options options;
    options.device = DeviceGarmin45;
    auto s = StartSimulator(options);
    if (!s) return 1;
    CVEXACtrl control;
    // Set before Track starts the worker.
    control.SetQuickTransfers(quick);
    if (!Track(control, *s, DeviceGarmin45)) return 1;
    // Emptied so that the count held at the end comes from this upload alone.
    s->SetWaypoints({});
    for (int i = 0; i < count; ++i) control.AddWaypoint(40 + i * 1e-3, -70 - i * 1e-3);
    // Baselines after the first fix leave the traffic of the start out of the byte counts.
    const size_t in0 = s->ReceivedBytes().size(), out0 = s->SentBytes().size();
    const Steady::time_point from = Steady::now();
    const bool ok = control.SendToDevice(-1);
    const double wall = Seconds(Steady::now() - from);
    // The paced line may still be delivering the closing packet.
    s->WaitFor(sim::Event::UploadComplete, 1, 30s);
    // Read after the wait, so the closing packet is in the counts, while the wall time above ends
    // with SendToDevice.
    const size_t in = s->ReceivedBytes().size() - in0, out = s->SentBytes().size() - out0;
    const size_t held = s->Waypoints().size();
    control.Stop();
    // 10 bits a character at 9600 baud.
    const double wireIn = double(in) * 10 / 9600, wireOut = double(out) * 10 / 9600;
    std::printf("SendToDevice of %d waypoints to the simulated GPS 45 at 9600 baud%s: %s, %zu held\n",
                count, quick ? ", quick" : "", ok ? "TRUE" : "FALSE", held);
    // The ratio divides by the time of the bytes sent to the receiver only, so time spent on its
    // answers shows up as overhead: 9600 bytes need 10 s, and a wall time of 12 s prints as 1.20x.
    std::printf("  %.1f s; to the receiver %zu bytes (%.1f s on the wire), from it %zu bytes "
                "(%.1f s: acknowledgements and its reports);\n  %.2fx the wire time of the "
                "bytes sent, %.1f ms a waypoint\n",
                wall, in, wireIn, out, wireOut, wall / wireIn, wall / count * 1e3);
    // TRUE alone is not enough: the receiver must also hold every waypoint.
    return ok && held == size_t(count) ? 0 : 1;
}

int MeasureLock(int starts) {
    sim::Options options;
    options.device = DeviceKetavo;
    auto s = StartSimulator(options);
    if (!s) return 1;
    CVEXACtrl control;
    double longest = 0, sum = 0;
    long calls = 0;
    for (int i = 0; i < starts; ++i) {
        // The simulator's count runs on across starts, so each start looks for an answer beyond
        // this number.
        const int replies = s->Count(sim::Event::AnnounceReply);
        SaveSettings(DeviceKetavo, s->SlavePath());
        if (!control.Start(-1)) return 1;
        // The getter in a loop, from the start until the answer has arrived and
        // the first fix after it is in.
        const Steady::time_point end = Steady::now() + 30s;
        // Spins without sleeping or running the event loop, so that some call is likely to meet
        // the lock while it is held. Only Latitude is timed, not the calls in this condition.
        while (Steady::now() < end &&
               !(s->Count(sim::Event::AnnounceReply) > replies && control.Status() >= 2)) {
            const Steady::time_point t = Steady::now();
            // The volatile target keeps the compiler from dropping a result that nobody uses.
            volatile double v = control.Latitude();
            (void)v;
            const double wait = Seconds(Steady::now() - t) * 1e3;
            // The longest wait is the telling figure; the many calls that find the lock free pull
            // the mean towards zero.
            longest = std::max(longest, wait);
            sum += wait;
            ++calls;
        }
        if (s->Count(sim::Event::AnnounceReply) <= replies) {
            std::fprintf(stderr, "start %d: no answer to the announcement\n", i);
            return 1;
        }
        control.Stop();
    }
    std::printf("Latitude() in a loop while the worker answers the binary announcement (%d starts,\n"
                "  9600 baud, replies written under the lock): %ld calls, mean %.4f ms, longest %.2f ms\n",
                starts, calls, sum / double(calls), longest);
    return 0;
}

}  // namespace
}  // namespace vexa

int main(int argc, char** argv) {
    // Made before anything writes a setting and destroyed last, so every profile access of the run
    // falls within its lifetime.
    vexa::e2e::TempConfigDir config;
    QCoreApplication app(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    // A missing or non-numeric argument becomes 0, and each mode then takes its own default.
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    const int m = argc > 3 ? std::atoi(argv[3]) : 0;
    if (mode == "cpu") return vexa::MeasureCpu(n > 0 ? n : 60);
    if (mode == "many") return vexa::MeasureMany(n > 0 ? n : 32, m > 0 ? m : 60);
    if (mode == "stop") return vexa::MeasureStop(n > 0 ? n : 20);
    if (mode == "play") return vexa::MeasurePlay(n > 0 ? n : 24);
    if (mode == "play-live") return vexa::MeasurePlayLive(n > 0 ? n : 60);
    // `quick` is recognised only after a count.
    if (mode == "upload") return vexa::MeasureUpload(n > 0 ? n : 1024, argc > 3 && std::string(argv[3]) == "quick");
    // One control more than asked for: the extra one is used up by the single Stop, which leaves
    // `n`, or 32, to be destroyed together.
    if (mode == "stop-many") return vexa::MeasureStopMany(n > 0 ? n + 1 : 33);
    if (mode == "lock") return vexa::MeasureLock(n > 0 ? n : 10);
    std::fprintf(stderr,
                 "usage: %s cpu [s] | many [count] [s] | stop [samples] | play [hours] | "
                 "play-live [s] | upload [count] [quick] | stop-many [count] | lock [starts]\n",
                 argv[0]);
    // 2 means wrong usage; the measurements themselves return 0 or 1.
    return 2;
}
