// Measurements of the link over pseudo-terminals (a program, not a test):
//
//   e2e_measure latency [samples]   time from the last byte of a "$GPRMC" on the
//                                   line to its time text in the record
//   e2e_measure latency-sim [s]     the same over the simulator's paced line
//   e2e_measure serve-latency [s]   from the last byte of a report's first
//                                   sentence to its TPV at a client of vexa serve
//   e2e_measure upload-peers [count] [rounds]
//                                   `vexa waypoints send --quick` against
//                                   gpsbabel, whole processes, same GPX and
//                                   simulator, interleaved rounds
//   e2e_measure cpu [seconds]       worker CPU time while tracking a simulated
//                                   1 Hz receiver, scaled to one minute
//   e2e_measure upload [count] [quick]
//                                   uploading `count` waypoints (1024) to the
//                                   simulated Garmin GPS 45 at 9600 baud, against
//                                   the time the bytes alone need on the line;
//                                   `quick` reads each answer as it arrives
//   e2e_measure download [count] [quick]
//                                   the same the other way

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/PrivateProfile.h"
#include "protocols/Codec.h"
#include "protocols/DeviceTable.h"
#include "settings/PortMap.h"
#include "tests/e2e/LinkHarness.h"

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
extern char** environ;

namespace vexa::e2e {
namespace {

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t index = size_t(std::ceil(p / 100.0 * double(values.size()))) ;
    index = std::clamp<size_t>(index, 1, values.size()) - 1;
    return values[index];
}

double ThreadCpuSeconds(pthread_t thread) {
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0) return -1;
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string RmcAt(int secondOfDay) {
    char body[128];
    std::snprintf(body, sizeof body,
                  "GPRMC,%02d%02d%02d,A,4230.1234,N,07130.5678,W,012.5,045.0,221226,,", secondOfDay / 3600,
                  secondOfDay / 60 % 60, secondOfDay % 60);
    static const char hex[] = "0123456789ABCDEF";
    const uint8_t sum = NmeaChecksum(body);
    return std::string("$") + body + '*' + hex[sum >> 4] + hex[sum & 15] + "\r\n";
}

// Our own writer on the far side of a pseudo-terminal: every sentence goes out
// in one write, so the moment the write returns is the moment its last byte is
// on the line. The gaps between sentences vary, so that the sentences meet the
// worker's reads at every phase of their 100 ms time-out.
// Starts the simulator and the worker on it; with `waitForFix`, returns only
// once the record holds a fix. Says why on standard error when it cannot.
bool StartTracking(LinkHarness& link, bool waitForFix) {
    std::string error;
    if (!link.StartSimulator(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return false;
    }
    link.StartWorker();
    if (waitForFix && !WaitUntil([&] { return link.Receiver().status.load() >= 2; })) {
        std::fprintf(stderr, "no fix\n");
        return false;
    }
    return true;
}

int MeasureLatency(int samples) {
    TempConfigDir config;
    int master = -1, slave = -1;
    char path[128] = {};
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    close(slave);  // the worker opens it by name
    profile::WriteString("Ports", "COM1", path);

    auto receiver = std::make_unique<CGpsReceiver>();
    CGpsReceiver& r = *receiver;
    ReceiverConfig run{};
    run.deviceIndex = DeviceGenericNmea;
    ResolvePortPath(run);
    std::strcpy(run.settings, "4800,8,N,1");
    SetStartPosition(run, 42.3, -71.2);
    PrepareRun(r, run);
    CLinkRunner runner;
    runner.Start(r);

    // Drain what the worker writes (nothing for this type) so the pty never fills.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gapMs(120, 330);
    std::vector<double> latencies;
    int second = 3600;
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < samples; ++i) {
        const std::string rmc = RmcAt(++second);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%02d:%02d:%02d", second / 3600,
                      second / 60 % 60, second % 60);
        if (write(master, rmc.data(), rmc.size()) != long(rmc.size())) {
            std::perror("write");
            return 1;
        }
        const Steady::time_point lastByte = Steady::now();
        bool seen = false;
        while (Steady::now() - lastByte < 2s) {
            {
                std::lock_guard guard(r.lock);
                seen = std::strcmp(r.gpsTime, expected) == 0;
            }
            if (seen) break;
            std::this_thread::sleep_for(50us);
        }
        if (!seen) {
            std::fprintf(stderr, "sample %d never reached the record\n", i);
            continue;
        }
        latencies.push_back(Ms(Steady::now() - lastByte));
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
    }
    runner.Stop();
    close(master);
    double sum = 0;
    for (double v : latencies) sum += v;
    std::printf("latency, last byte of \"$GPRMC\" on the line to its time in the record\n");
    std::printf("  samples %zu  mean %.1f ms  min %.1f  median %.1f  p90 %.1f  p99 %.1f  max %.1f\n",
                latencies.size(), latencies.empty() ? 0 : sum / double(latencies.size()),
                Percentile(latencies, 0.0001), Percentile(latencies, 50), Percentile(latencies, 90),
                Percentile(latencies, 99), Percentile(latencies, 100));
    return latencies.size() == size_t(samples) ? 0 : 1;
}

// The same over the simulator's paced line: each "$GPRMC" of a 1 Hz receiver
// at 4800 baud, from the write of its last byte to its time in the record.
int MeasureLatencyOverSimulator(int seconds) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    LinkHarness link(options);
    if (!StartTracking(link, false)) return 1;
    CGpsReceiver& r = link.Receiver();
    std::vector<double> latencies;
    char last[kTextSize] = {};
    const Steady::time_point end = Steady::now() + std::chrono::seconds(seconds);
    while (Steady::now() < end) {
        char now[kTextSize];
        {
            std::lock_guard guard(r.lock);
            std::memcpy(now, r.gpsTime, sizeof now);
        }
        const Steady::time_point seen = Steady::now();
        if (std::strcmp(now, last) != 0 && now[0] != '\0') {
            std::memcpy(last, now, sizeof last);
            for (const sim::Fix& f : link.Sim().SentFixes()) {
                char text[16];
                std::snprintf(text, sizeof text, "%.2s:%.2s:%.2s", f.time, f.time + 2, f.time + 4);
                if (std::strcmp(text, now) == 0) latencies.push_back(Ms(seen - f.sentAt));
            }
        }
        std::this_thread::sleep_for(200us);
    }
    link.StopWorker();
    // The first report may have been cut by the link's start-up.
    if (!latencies.empty()) latencies.erase(latencies.begin());
    double sum = 0;
    for (double v : latencies) sum += v;
    std::printf("latency over the simulator (paced, 4800 baud, 1 Hz), last byte of \"$GPRMC\" "
                "to its time in the record\n");
    std::printf("  samples %zu  mean %.1f ms  median %.1f  p90 %.1f  p99 %.1f  max %.1f\n",
                latencies.size(), latencies.empty() ? 0 : sum / double(latencies.size()),
                Percentile(latencies, 50), Percentile(latencies, 90), Percentile(latencies, 99),
                Percentile(latencies, 100));
    return latencies.empty() ? 1 : 0;
}


// A program run beside us, its output in a file, ended by its own pid.
struct Child {
    pid_t pid = -1;
    std::string output;
    Child(std::vector<std::string> args, std::string out) : output(std::move(out)) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            Wait();
        }
    }
    int Wait() {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid) pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Output() const {
        std::ifstream in(output);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

void SaveReceiver(int device, const std::string& path) {
    profile::WriteString("Init", "device", std::to_string(device));
    profile::WriteString("Init", "port", "0");
    profile::WriteString("Init", "settings", std::string(FindDevice(device)->defaultSettings));
    profile::WriteString("Init", "state", "0");
    profile::WriteString("Init", "lat", "42.5");
    profile::WriteString("Init", "lon", "-71.5");
    profile::WriteString("Ports", "COM1", path);
}

// `vexa serve` on the simulator's paced line, and one watching client: from
// the moment the simulator wrote the last byte of a report's first sentence
// to the moment the client has the TPV with that report's time.
int MeasureServeLatency(int seconds) {
    TempConfigDir config;
    sim::Options options;
    options.device = DeviceGenericNmea;
    sim::Simulator s(options);
    std::string error;
    if (!s.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    SaveReceiver(DeviceGenericNmea, s.SlavePath());
    Child serve({VEXA_EXECUTABLE, "serve", "--listen", "127.0.0.1:0"}, (config.Path() / "serve.out").string());
    int port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        const std::string out = serve.Output();
        const size_t at = out.find("listening on 127.0.0.1:");
        if (at != std::string::npos) port = std::atoi(out.c_str() + at + 23);
    }
    if (port == 0) {
        std::fprintf(stderr, "vexa serve did not listen:\n%s", serve.Output().c_str());
        return 1;
    }
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    const std::string watch = "?WATCH={\"enable\":true,\"json\":true};\n";
    if (send(sock, watch.data(), watch.size(), 0) != long(watch.size())) return 1;
    std::vector<double> latencies;
    std::string pending, lastTime;
    const Steady::time_point end = Steady::now() + std::chrono::seconds(seconds);
    while (Steady::now() < end) {
        pollfd p{sock, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const long n = recv(sock, buffer, sizeof buffer, 0);
        const Steady::time_point got = Steady::now();
        if (n <= 0) break;
        pending.append(buffer, size_t(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
            const std::string line = pending.substr(0, eol);
            const size_t t = line.find("\"time\":\"");
            if (line.find("\"class\":\"TPV\"") == std::string::npos || t == std::string::npos) continue;
            // "2026-12-25T08:30:00.000Z": the time of day is at 11.
            const std::string hms = line.substr(t + 8 + 11, 8);
            if (hms == lastTime) continue;
            lastTime = hms;
            for (const sim::Fix& f : s.SentFixes()) {
                char text[16];
                std::snprintf(text, sizeof text, "%.2s:%.2s:%.2s", f.time, f.time + 2, f.time + 4);
                if (hms == text) latencies.push_back(Ms(got - f.sentAt));
            }
        }
    }
    close(sock);
    // The first report may have been cut by the link's start-up.
    if (!latencies.empty()) latencies.erase(latencies.begin());
    std::printf("fix latency through vexa serve (generic NMEA, 4800 baud, 1 Hz, paced simulator): last byte\n"
                "  of a report's first sentence to its TPV at a watching client\n");
    std::printf("  samples %zu  median %.2f ms  p90 %.2f  p99 %.2f  max %.2f\n", latencies.size(),
                Percentile(latencies, 50), Percentile(latencies, 90), Percentile(latencies, 99),
                Percentile(latencies, 100));
    return latencies.empty() ? 1 : 0;
}


// `vexa waypoints send --quick` and gpsbabel, each a whole process, uploading
// the same GPX of `count` waypoints to a fresh simulated GPS 45, in turn for
// `rounds` rounds; wall time from the start of the process to its end.
int MeasureUploadPeers(int count, int rounds) {
    TempConfigDir config;
    const std::string gpx = (config.Path() / "upload.gpx").string();
    {
        std::ofstream out(gpx);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"measure\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
        for (int i = 0; i < count; ++i) {
            char line[160];
            std::snprintf(line, sizeof line, "<wpt lat=\"%.6f\" lon=\"%.6f\"><name>P%04d</name></wpt>\n",
                          40.0 + i * 0.001, -75.0 - i * 0.001, i + 1);
            out << line;
        }
        out << "</gpx>\n";
    }
    struct Row {
        const char* name;
        std::vector<double> wall, line, wire;
        int failures = 0;
    } rows[] = {{"vexa waypoints send --quick", {}, {}, {}}, {"gpsbabel -o garmin", {}, {}, {}}};
    for (int round = 0; round < rounds; ++round) {
        for (int which = 0; which < 2; ++which) {
            sim::Options options;
            options.device = DeviceGarmin45;
            sim::Simulator s(options);
            std::string error;
            if (!s.Start(&error)) {
                std::fprintf(stderr, "simulator: %s\n", error.c_str());
                return 1;
            }
            s.SetWaypoints({});
            SaveReceiver(DeviceGarmin45, s.SlavePath());
            // Neither waits for a first answer before it sends: gpsbabel has no such wait.
            std::vector<std::string> args =
                which == 0 ? std::vector<std::string>{VEXA_EXECUTABLE, "waypoints", "send", "--quick", "--wait", "0", gpx}
                           : std::vector<std::string>{"gpsbabel", "-i", "gpx", "-f", gpx, "-o", "garmin", "-F",
                                                      s.SlavePath()};
            const Steady::time_point t0 = Steady::now();
            Child child(args, (config.Path() / "peer.out").string());
            const int status = child.Wait();
            const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
            const bool ok = status == 0 && s.WaitFor(sim::Event::UploadComplete, 1, 10s) &&
                            s.Waypoints().size() == size_t(count);
            if (!ok) {
                ++rows[which].failures;
                std::fprintf(stderr, "%s: status %d, %zu held\n%s", rows[which].name, status, s.Waypoints().size(),
                             child.Output().c_str());
                continue;
            }
            rows[which].wall.push_back(wall);
            // On the line: from the first packet the receiver heard to the
            // transfer-complete packet, the same span for both.
            Steady::time_point first{}, last{};
            for (const sim::EventRecord& e : s.Events()) {
                if (e.event == sim::Event::GarminPacket && first == Steady::time_point{}) first = e.at;
                if (e.event == sim::Event::UploadComplete) last = e.at;
            }
            rows[which].line.push_back(std::chrono::duration<double>(last - first).count());
            // The bytes of the transfer, at 10 bits a character and 9600 baud:
            // what the host sent (all of it transfer packets for both) and the
            // receiver's acknowledgements of them, 8 bytes each.
            const double heard = double(s.ReceivedBytes().size());
            rows[which].wire.push_back((heard + 8.0 * (count + 2)) * 10.0 / 9600.0);
        }
    }
    std::printf("upload of %d waypoints of one GPX to a fresh simulated GPS 45 at 9600 baud, whole processes,\n"
                "  %d interleaved rounds (medians); the transfer from the first packet the receiver heard to\n"
                "  the transfer-complete packet\n", count, rounds);
    for (const Row& r : rows) {
        std::printf("  %-28s process %.2f s  transfer on the line %.2f s  wire time of its bytes %.2f s"
                    "  transfer / wire %.3f  failures %d\n",
                    r.name, Percentile(r.wall, 50), Percentile(r.line, 50), Percentile(r.wire, 50),
                    r.wire.empty() ? 0.0 : Percentile(r.line, 50) / Percentile(r.wire, 50), r.failures);
    }
    return rows[0].failures + rows[1].failures == 0 ? 0 : 1;
}

int MeasureCpu(int seconds) {
    sim::Options options;
    options.device = DeviceGenericNmea;
    LinkHarness link(options);
    if (!StartTracking(link, true)) return 1;
    const pthread_t worker = link.Runner().NativeHandle();
    const double cpu0 = ThreadCpuSeconds(worker);
    const int32_t bytes0 = link.Receiver().totalBytes;
    const size_t fixes0 = link.Sim().SentFixes().size();
    const Steady::time_point t0 = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = ThreadCpuSeconds(worker) - cpu0;
    const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
    const int32_t bytes = link.Receiver().totalBytes - bytes0;
    const size_t fixes = link.Sim().SentFixes().size() - fixes0;
    link.StopWorker();
    std::printf("worker CPU while tracking a 1 Hz generic NMEA receiver at 4800 baud\n");
    std::printf("  wall %.1f s  reports %zu  bytes %d  worker CPU %.1f ms  = %.1f ms per minute"
                " (%.4f%% of one core)\n",
                wall, fixes, bytes, cpu * 1e3, cpu * 1e3 * 60.0 / wall, 100.0 * cpu / wall);
    return 0;
}

int MeasureUpload(int count, bool quick) {
    sim::Options options;
    options.device = DeviceGarmin45;
    LinkHarness link(options);
    link.Runner().SetReads(ReadMode::Window, quick);
    if (!StartTracking(link, true)) return 1;
    std::vector<Waypoint> list;
    for (int i = 0; i < count; ++i)
        list.push_back({40.0 + i * 0.001, -75.0 - i * 0.001});
    link.Sim().SetWaypoints({});
    // Count from the moment the command is posted.
    const size_t heard0 = link.Sim().ReceivedBytes().size();
    const size_t said0 = link.Sim().SentBytes().size();
    const pthread_t worker = link.Runner().NativeHandle();
    const double cpu0 = ThreadCpuSeconds(worker);
    const Steady::time_point t0 = Steady::now();
    PostUpload(link.Receiver(), -1, list);
    bool ok = WaitForTransfer(link.Receiver(), true);
    const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
    const double cpu = ThreadCpuSeconds(worker) - cpu0;
    // The worker is done once the last packet is written; the simulator has it
    // only once it has been paced through the line.
    ok = ok && link.Sim().WaitFor(sim::Event::UploadComplete, 1, 60s);
    const size_t heard = link.Sim().ReceivedBytes().size() - heard0;
    const size_t said = link.Sim().SentBytes().size() - said0;
    const size_t held = link.Sim().Waypoints().size();
    link.StopWorker();
    const double lineSeconds = double(heard + said) * 10.0 / 9600.0;
    std::printf("upload of %d waypoints to the simulated Garmin GPS 45 at 9600 baud%s: %s, %zu held\n",
                count, quick ? ", quick" : "", ok ? "complete" : "FAILED", held);
    std::printf("  wall %.1f s (%.1f ms a waypoint)  worker CPU %.0f ms\n", wall,
                1e3 * wall / count, cpu * 1e3);
    std::printf("  bytes to the receiver %zu, from it %zu: %.1f s on the line at 10 bits a "
                "character; wall / line = %.2f\n",
                heard, said, lineSeconds, wall / lineSeconds);
    return ok && held == size_t(count) ? 0 : 1;
}


int MeasureDownload(int count, bool quick) {
    sim::Options options;
    options.device = DeviceGarmin45;
    LinkHarness link(options);
    link.Runner().SetReads(ReadMode::Window, quick);
    if (!StartTracking(link, true)) return 1;
    std::vector<sim::Waypoint> held;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "W%04d", i % 10000);
        held.push_back({name, 40.0 + i * 0.001, -75.0 - i * 0.001});
    }
    link.Sim().SetWaypoints(held);
    const size_t heard0 = link.Sim().ReceivedBytes().size();
    const size_t said0 = link.Sim().SentBytes().size();
    const Steady::time_point t0 = Steady::now();
    PostDownload(link.Receiver(), -1);
    const bool ok = WaitForTransfer(link.Receiver(), false);
    const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
    const size_t heard = link.Sim().ReceivedBytes().size() - heard0;
    const size_t said = link.Sim().SentBytes().size() - said0;
    const int32_t got = link.Receiver().waypointCount.load();
    link.StopWorker();
    const double lineSeconds = double(heard + said) * 10.0 / 9600.0;
    std::printf("download of %d waypoints from the simulated Garmin GPS 45 at 9600 baud%s: %s, %d received\n",
                count, quick ? ", quick" : "", ok ? "complete" : "FAILED", got);
    std::printf("  wall %.1f s (%.1f ms a waypoint); bytes to the receiver %zu, from it %zu: %.1f s on the line;"
                " wall / line = %.2f\n",
                wall, 1e3 * wall / count, heard, said, lineSeconds, wall / lineSeconds);
    return ok && got == count ? 0 : 1;
}
}  // namespace
}  // namespace vexa::e2e

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "latency") return vexa::e2e::MeasureLatency(n > 0 ? n : 200);
    if (mode == "latency-sim") return vexa::e2e::MeasureLatencyOverSimulator(n > 0 ? n : 60);
    if (mode == "serve-latency") return vexa::e2e::MeasureServeLatency(n > 0 ? n : 60);
    if (mode == "upload-peers") return vexa::e2e::MeasureUploadPeers(n > 0 ? n : 1024, argc > 3 ? std::max(1, std::atoi(argv[3])) : 1);
    if (mode == "cpu") return vexa::e2e::MeasureCpu(n > 0 ? n : 60);
    const bool quick = argc > 3 && std::string(argv[3]) == "quick";
    if (mode == "upload") return vexa::e2e::MeasureUpload(n > 0 ? n : 1024, quick);
    if (mode == "download") return vexa::e2e::MeasureDownload(n > 0 ? n : 1024, quick);
    std::fprintf(stderr, "usage: %s latency [samples] | latency-sim [seconds] | serve-latency [seconds] | upload-peers [count] [rounds] | cpu [seconds] | upload [count] [quick] | download [count] [quick]\n", argv[0]);
    return 2;
}
