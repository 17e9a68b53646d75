// Measurements of the worker over a pseudo-terminal, this program playing a
// 1 Hz NMEA receiver:
//   link_measure latency [SAMPLES]   last byte of a sentence on the line to its
//                                    value in the record: median and 99th percentile
//   link_measure cpu [SECONDS]       the worker's CPU time per minute of tracking
// Not a test: it prints numbers and asserts nothing.

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/PrivateProfile.h"
#include "platform/UserInterface.h"
#include "protocols/Codec.h"
#include "protocols/DeviceTable.h"
#include "receiver/GpsReceiver.h"
#include "link/LinkRunner.h"
#include "receiver/ReceiverConfig.h"
#include "settings/PortMap.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The "hh" keeps room for the two checksum digits, and the result is cut to the length
// FillChecksum returns. Keep the body to 153 characters: with the six around it and the closing
// zero that fills the 160 bytes, and a longer one would lose its ending.
std::string Sentence(const std::string& body) {
    char text[160];
    std::snprintf(text, sizeof text, "$%s*hh\r\n", body.c_str());
    return std::string(text, vexa::FillChecksum(text));
}

// Second 36001 gives "100001"; the hour wraps to 00 after a day.
std::string Hms(int second) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d%02d%02d", second / 3600 % 24, second / 60 % 60, second % 60);
    return t;
}

// The same second as Hms writes, but in the form the record shows: 36001 gives "10:00:01". Latency
// sends one and waits for the other, so the two must change together.
std::string RecordTime(int second) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", second / 3600 % 24, second / 60 % 60, second % 60);
    return t;
}

// The runner works on the receiver, so it is declared after it and is destroyed before it.
struct Link {
    int master = -1;
    std::filesystem::path dir;
    vexa::CGpsReceiver receiver;
    vexa::CLinkRunner runner;

    bool Start(int device) {
        // Raw mode keeps the terminal from echoing the sentences or translating their line ends.
        termios raw{};
        cfmakeraw(&raw);
        int slave = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) return false;
        // Only the name is needed from here on; it is entered as COM1 below.
        close(slave);
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa-measure-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return false;
        // Set only once the directory exists, so the destructor removes nothing that was not
        // created here.
        dir = pattern;
        // Must come before the port entry is written, so that the entry goes to the temporary
        // directory.
        setenv("VEXA_CONFIG_DIR", dir.c_str(), 1);
        vexa::profile::WriteString("Ports", "COM1", name);
        vexa::ReceiverConfig config{};
        config.deviceIndex = device;
        config.portIndex = 0;
        vexa::ResolvePortPath(config);
        std::snprintf(config.settings, sizeof config.settings, "4800,8,N,1");
        // The same place as in the sentences: 4230.000,N is 42 degrees 30 minutes, or 42.5, and
        // 07130.000,W is -71.5.
        vexa::SetStartPosition(config, 42.5, -71.5);
        vexa::PrepareRun(receiver, config);
        return runner.Start(receiver);
    }
    // A write may take only part of the bytes, so the loop goes on from where the last one stopped
    // and waits a millisecond when nothing was taken.
    void Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else std::this_thread::sleep_for(1ms);
        }
    }
    // Reads the CPU clock of the worker thread alone, so the time this program spends sending is
    // not counted. Gives -1 if the clock cannot be read.
    double WorkerCpuSeconds() {
        clockid_t id;
        timespec t{};
        if (pthread_getcpuclockid(runner.NativeHandle(), &id) != 0 || clock_gettime(id, &t) != 0)
            return -1;
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    ~Link() {
        // The worker is stopped before its line and its directory are taken away.
        runner.Stop();
        if (master >= 0) close(master);
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

// Takes the nearest rank in a sorted copy: for 300 values, 0.99 gives 296.51 and so index 296,
// while 0 and 1 give the smallest and the largest. There must be at least one value, which main
// ensures by asking for one sample or more.
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

int Latency(int samples) {
    Link link;
    if (!link.Start(vexa::DeviceGenericNmea)) return 1;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, 250);
    std::vector<double> toValue, toCount;
    for (int i = 0; i < samples; ++i) {
        // Counting from 10:00:00, each sample carries a new time, so the awaited text cannot be
        // left over from the sample before.
        int second = 36000 + i;
        std::string rmc = Sentence("GPRMC," + Hms(second) +
                                   ",A,4230.000,N,07130.000,W,012.0,045.0,221226,,");
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        int32_t before = link.receiver.totalBytes;
        link.Send(rmc);
        // Taken after the last byte was handed over, so the sending itself is not part of the
        // latency.
        const auto sent = Clock::now();
        const std::string want = RecordTime(second);
        double counted = -1;
        // Polls without sleeping, so that no timer coarsens the result.
        while (true) {
            auto now = Clock::now();
            if (counted < 0 && link.receiver.totalBytes != before)
                counted = std::chrono::duration<double, std::milli>(now - sent).count();
            bool arrived;
            {
                // The time is a text and could be read half written without the lock.
                std::lock_guard<vexa::CCriticalSection> hold(link.receiver.lock);
                arrived = want == link.receiver.gpsTime;
            }
            if (arrived) {
                toValue.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
                // Count and value may both arrive between the two checks of one round; the time of
                // the value then stands in for the count.
                toCount.push_back(counted < 0 ? toValue.back() : counted);
                break;
            }
            if (now - sent > 5s) {
                std::fprintf(stderr, "sample %d never reached the record\n", i);
                return 1;
            }
        }
    }
    std::printf("latency, last byte on the line to the time text in the record, %d samples:\n"
                "  median %.1f ms, 99th percentile %.1f ms, min %.1f ms, max %.1f ms\n",
                samples, Percentile(toValue, 0.5), Percentile(toValue, 0.99), Percentile(toValue, 0),
                Percentile(toValue, 1));
    std::printf("  (to the byte count: median %.1f ms, 99th percentile %.1f ms)\n",
                Percentile(toCount, 0.5), Percentile(toCount, 0.99));
    return 0;
}

int Cpu(int seconds) {
    Link link;
    if (!link.Start(vexa::DeviceGarmin45)) return 1;
    // Lets the worker finish starting before its clock is first read.
    std::this_thread::sleep_for(200ms);
    const double cpuStart = link.WorkerCpuSeconds();
    const auto start = Clock::now();
    size_t bytes = 0;
    for (int i = 0; i < seconds; ++i) {
        int second = 36000 + i;
        std::string burst =
            Sentence("GPRMC," + Hms(second) + ",A,4230.000,N,07130.000,W,012.0,045.0,221226,,") +
            Sentence("GPGGA," + Hms(second) + ",4230.000,N,07130.000,W,1,08,0.9,120.0,M,,M,,") +
            Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") + Sentence("PGRMZ,394,f,3");
        // A receiver at 4800 baud takes about 0.4 s to send this; pace it.
        for (size_t at = 0; at < burst.size(); at += 48) {
            link.Send(burst.substr(at, 48));
            std::this_thread::sleep_for(100ms);
        }
        bytes += burst.size();
        // Waits for a moment counted from the start, so small delays do not add up over the run.
        std::this_thread::sleep_until(start + std::chrono::seconds(i + 1));
    }
    const double cpu = link.WorkerCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // For example, 0.015 s of CPU over 30 s is 0.03 s per minute, or 0.05 % of a core.
    std::printf("worker CPU over %.1f s of a 1 Hz receiver (%zu bytes, status %d, %d bytes counted):\n"
                "  %.4f s, that is %.4f s per minute (%.3f %% of one core)\n",
                wall, bytes, link.receiver.status.load(), link.receiver.totalBytes.load(), cpu,
                cpu * 60 / wall, cpu / wall * 100);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Lives in main because only its address is handed over and it must outlast the run.
    vexa::ConsoleUserInterface console;
    vexa::SetUserInterface(&console);
    std::string what = argc > 1 ? argv[1] : "";
    // A missing or unreadable number becomes 0 and, like a negative one, selects the default
    // below.
    int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (what == "latency") return Latency(n > 0 ? n : 300);
    if (what == "cpu") return Cpu(n > 0 ? n : 60);
    std::fprintf(stderr, "usage: link_measure latency [SAMPLES] | cpu [SECONDS]\n");
    return 2;
}
