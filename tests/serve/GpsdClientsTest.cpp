// gpsd's own clients (gpspipe, the Python gps module) against 'vexa serve',
// with the simulator on a pseudo-terminal behind it, or a log file.

#include <set>
#include <iterator>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <utility>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "apps/sim/Simulator.h"
#include "apps/vexa/serve/GpsdJson.h"
#include "control/core/LogRecord.h"
#include "protocols/DeviceTable.h"
#include "tests/sim/Process.h"

namespace vexa::serve {
namespace {

using namespace std::chrono_literals;
using sim::test::Process;
using sim::test::UniquePath;
constexpr std::chrono::milliseconds kDeadline = 60s;

std::string VexaPath() {
    const char* dir = std::getenv("VEXA_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/apps/vexa";
}

// The JSON objects of a client's output, one a line.
std::vector<QJsonObject> Objects(const std::string& text, const char* cls) {
    std::vector<QJsonObject> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(text.substr(start, end - start))).object();
        if (o["class"].toString() == QLatin1String(cls)) out.push_back(o);
        start = end + 1;
    }
    return out;
}

std::string Iso(int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    tm gmt{};
    gmtime_r(&t, &gmt);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &gmt);
    return text;
}

// "2026-12-25T08:30:00.000Z" of a fix's "ddmmyy" and "hhmmss".
std::string Iso(const sim::Fix& f) {
    return "20" + std::string(f.date + 4, 2) + "-" + std::string(f.date + 2, 2) + "-" + std::string(f.date, 2) + "T" +
           std::string(f.time, 2) + ":" + std::string(f.time + 2, 2) + ":" + std::string(f.time + 4, 2) + ".000Z";
}

// A settings folder of the test's own, in which the saved settings are set.
class ServeClients : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = UniquePath("config");
        std::filesystem::create_directories(config_);
        ::setenv("VEXA_CONFIG_DIR", config_.c_str(), 1);
    }
    void TearDown() override {
        // It ends cleanly on SIGTERM, as on Ctrl-C: the control stopped, nothing leaked.
        if (serve_) {
            EXPECT_EQ(serve_->Terminate(kDeadline), 0) << serve_->Output();
            EXPECT_EQ(serve_->Output().find("Sanitizer"), std::string::npos) << serve_->Output();
        }
        serve_.reset();
        if (sim_) sim_->Stop();
        std::filesystem::remove_all(config_);
    }

    void StartSimulator(int device) {
        sim::Options o;
        o.device = device;
        o.speedKnots = 30;
        sim_ = std::make_unique<sim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        std::ofstream(config_ + "/vexa32.ini")
            << "[Init]\ndevice=" << device << "\nport=0\nstate=0\nlat=42 30\nlon=-71 30\n[Ports]\nCOM1="
            << sim_->SlavePath() << "\n";
    }

    // Starts 'vexa serve' with `args` and returns the port it listens on, 0
    // when it did not start.
    uint16_t Serve(std::vector<std::string> args) {
        args.insert(args.begin(), {VexaPath(), "serve", "--listen", "127.0.0.1:0"});
        serve_ = std::make_unique<Process>(args, UniquePath("serve.out"));
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            const std::string out = serve_->Output();
            const size_t at = out.find("listening on 127.0.0.1:");
            if (at != std::string::npos && out.find(';', at) != std::string::npos) {
                int port = 0;
                const char* p = out.c_str() + at + 23;
                std::from_chars(p, out.c_str() + out.size(), port);
                return static_cast<uint16_t>(port);
            }
            std::this_thread::sleep_for(20ms);
        }
        return 0;
    }

    // gpspipe -w until `reports` reports came, each of `lines` objects (TPV,
    // SKY); its output.
    std::string Gpspipe(uint16_t port, int reports, int lines = 1) {
        // The three objects of the greeting and the watch, then the reports.
        Process pipe({"gpspipe", "-w", "-n", std::to_string(3 + reports * lines), "127.0.0.1:" + std::to_string(port)},
                     UniquePath("gpspipe.out"));
        EXPECT_EQ(pipe.Wait(kDeadline), 0) << pipe.Output() << "\nvexa serve:\n" << serve_->Output();
        return pipe.Output();
    }

    // The Python gps module's TPV reports of a fix, as "lat lon time" lines;
    // empty when the module is missing.
    std::string Python(uint16_t port, int reports) {
        const std::string script =
            "import sys\n"
            "try:\n"
            "    import gps\n"
            "except ImportError:\n"
            "    sys.exit(77)\n"
            "session = gps.gps(host='127.0.0.1', port=sys.argv[1], mode=gps.WATCH_ENABLE | gps.WATCH_JSON)\n"
            "left = int(sys.argv[2])\n"
            "for report in session:\n"
            "    if report['class'] == 'TPV' and report.get('mode', 0) >= 2:\n"
            "        print('%.9f %.9f %s' % (report.lat, report.lon, report.get('time', '-')))\n"
            "        left -= 1\n"
            "        if left == 0:\n"
            "            break\n";
        Process python({"/usr/bin/python3", "-c", script, std::to_string(port), std::to_string(reports)},
                       UniquePath("python.out"));
        const int status = python.Wait(kDeadline);
        if (status == 77) return {};
        EXPECT_EQ(status, 0) << python.Output();
        return python.Output();
    }

    std::string config_;
    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<Process> serve_;
};

// Each position was one the simulator sent, with its time or the next fix's
// (the receiver's position passes its check one sentence after it came, and a
// second's reading can fall between the two); and the track moved.
void ExpectSentFixes(const std::vector<std::tuple<double, double, std::string>>& got,
                     const std::vector<sim::Fix>& sent) {
    size_t moved = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const auto& [lat, lon, time] = got[i];
        bool found = false;
        for (size_t k = 0; k < sent.size(); ++k) {
            const sim::Fix& f = sent[k];
            found = found || (std::fabs(f.latitude - lat) < 1e-8 && std::fabs(f.longitude - lon) < 1e-8 &&
                              (Iso(f) == time || (k + 1 < sent.size() && Iso(sent[k + 1]) == time)));
        }
        EXPECT_TRUE(found) << "reported " << lat << ", " << lon << " at " << time << ", never sent";
        if (i > 0 && std::get<0>(got[i]) != std::get<0>(got[i - 1])) ++moved;
    }
    EXPECT_GE(moved, 2u) << "the track should move";
}

class ServeLive : public ServeClients, public ::testing::WithParamInterface<int> {};

TEST_P(ServeLive, GpspipeReadsTheSimulatorsFixes) {
    if (!sim::test::Installed("gpspipe")) GTEST_SKIP() << "gpspipe is not installed (gpsd-clients)";
    const int device = GetParam();
    StartSimulator(device);
    const uint16_t port = Serve({});
    ASSERT_NE(port, 0) << serve_->Output();
    // A SKY follows each TPV of a receiver that counts channels or sends GSA.
    const DeviceInfo* row = FindDevice(device);
    bool sky = row->reportsChannels;
    for (const SentenceRow& sentence : row->sentences) sky = sky || sentence.type == "GSA";
    const std::string out = Gpspipe(port, 6, sky ? 2 : 1);
    ASSERT_EQ(Objects(out, "VERSION").size(), 1u) << out;
    const std::vector<QJsonObject> devices = Objects(out, "DEVICES");
    ASSERT_EQ(devices.size(), 1u) << out;
    // The latest word on the device: the DEVICES of the watch, or the DEVICE
    // of the receiver's first words after it.
    QJsonObject dev = devices[0]["devices"].toArray()[0].toObject();
    for (const QJsonObject& pushed : Objects(out, "DEVICE")) dev = pushed;
    EXPECT_EQ(dev["path"].toString().toStdString(), sim_->SlavePath());
    const std::string_view name = FindDevice(device)->name;
    EXPECT_EQ(dev["driver"].toString().toStdString(), GpsdDriverOf(name));
    EXPECT_EQ(dev["subtype"].toString().toStdString(), name);
    EXPECT_EQ(dev["bps"].toInt(), device == DeviceMultiGnss ? 9600 : 4800) << out;
    EXPECT_EQ(dev["parity"].toString(), "N");
    EXPECT_EQ(dev["stopbits"].toInt(), 1);
    EXPECT_DOUBLE_EQ(dev["cycle"].toDouble(), 1.0);
    EXPECT_FALSE(dev["activated"].toString().isEmpty()) << out;

    std::vector<std::tuple<double, double, std::string>> got;
    // A report's TPV goes out at its first sentence; the multi-GNSS receiver's
    // first fix comes in its RMC, before any GGA has given an altitude.
    bool firstFix = true;
    for (const QJsonObject& tpv : Objects(out, "TPV")) {
        EXPECT_EQ(tpv["device"].toString().toStdString(), sim_->SlavePath());
        if (tpv["mode"].toInt() < 2) continue;
        EXPECT_EQ(tpv["mode"].toInt(), 3);
        // The GPS 45's PGRMZ gives the altitude in whole feet.
        if (!std::exchange(firstFix, false) || device != DeviceMultiGnss) {
            EXPECT_NEAR(tpv["altMSL"].toDouble(), 120.0, device == DeviceGarmin45 ? 0.16 : 0.01);
        }
        EXPECT_NEAR(tpv["speed"].toDouble(), 30 * 1852.0 / 3600, 0.05);
        EXPECT_NEAR(tpv["track"].toDouble(), 45.0, 0.01);
        got.emplace_back(tpv["lat"].toDouble(), tpv["lon"].toDouble(), tpv["time"].toString().toStdString());
    }
    ASSERT_GE(got.size(), 4u) << out;
    ExpectSentFixes(got, sim_->SentFixes());
    EXPECT_EQ(!Objects(out, "SKY").empty(), sky) << out;
    if (row->reportsChannels) return;  // the maker's own receivers report their channel counts
    // From GGA, GSA and successive fixes, as gpsd reports them: the simulator's
    // geoid separation of -33 m, HDOP 1.0, VDOP 1.5, seven satellites used.
    firstFix = true;
    for (const QJsonObject& tpv : Objects(out, "TPV")) {
        if (tpv["mode"].toInt() < 3) continue;
        if (std::exchange(firstFix, false) && device == DeviceMultiGnss) continue;
        EXPECT_EQ(tpv["alt"].toDouble(), tpv["altMSL"].toDouble()) << out;
        EXPECT_NEAR(tpv["geoidSep"].toDouble(), -33.0, 1e-9) << out;
        EXPECT_NEAR(tpv["altHAE"].toDouble(), tpv["altMSL"].toDouble() - 33.0, 1e-3) << out;
        EXPECT_NEAR(tpv["eph"].toDouble(), 19.0, 1e-3) << out;
        EXPECT_NEAR(tpv["epv"].toDouble(), 34.5, 1e-3) << out;
        EXPECT_EQ(tpv["status"].toInt(), 1) << out;
        EXPECT_TRUE(tpv.contains("ept")) << out;
    }
    // The old rows' GSA names seven satellites, all used. The multi-GNSS type's
    // GSV shows up to 17 in view with their places, GSA up to 12 of them used
    // (a report may fall while a constellation's GSV group is being read), in
    // gpsd's numbering.
    const bool gsv = device == DeviceMultiGnss;
    bool galileo = false;
    for (const QJsonObject& report : Objects(out, "SKY")) {
        EXPECT_NEAR(report["hdop"].toDouble(), 1.0, 1e-9) << out;
        EXPECT_NEAR(report["pdop"].toDouble(), 1.8, 1e-9) << out;
        const QJsonArray satellites = report["satellites"].toArray();
        EXPECT_EQ(report["nSat"].toInt(), satellites.size()) << out;
        if (!gsv) {
            EXPECT_EQ(report["uSat"].toInt(), 7) << out;
            ASSERT_EQ(satellites.size(), 7) << out;
            EXPECT_EQ(satellites[0].toObject()["PRN"].toInt(), 4);
        } else {
            EXPECT_LE(satellites.size(), 17) << out;
            EXPECT_LE(report["uSat"].toInt(), 12) << out;
        }
        std::set<int> numbers;
        for (const QJsonValue& value : satellites) {
            const QJsonObject sat = value.toObject();
            numbers.insert(sat["PRN"].toInt());
            galileo = galileo || (sat["PRN"].toInt() > 300 && sat["PRN"].toInt() <= 336);
            EXPECT_TRUE(gsv || sat["used"].toBool()) << out;
            EXPECT_EQ(sat.contains("el") && sat.contains("az"), gsv) << out;
        }
        EXPECT_EQ(numbers.size(), static_cast<size_t>(satellites.size())) << "one number a satellite";
    }
    EXPECT_EQ(galileo, gsv) << out;
}

INSTANTIATE_TEST_SUITE_P(ServeDevices, ServeLive, ::testing::Values(int{DeviceGenericNmea}, int{DeviceOmbrix}, int{DeviceGarmin45},
                                           int{DeviceMultiGnss}),
                         [](const auto& info) { return "Device" + std::to_string(info.param); });

TEST_F(ServeClients, PythonGpsModuleReadsTheSimulatorsFixes) {
    StartSimulator(DeviceGenericNmea);
    const uint16_t port = Serve({});
    ASSERT_NE(port, 0) << serve_->Output();
    const std::string out = Python(port, 5);
    if (out.empty()) GTEST_SKIP() << "Python's gps module is not installed (python3-gps)";
    std::vector<std::tuple<double, double, std::string>> got;
    std::istringstream lines(out);
    double lat, lon;
    std::string time;
    while (lines >> lat >> lon >> time) got.emplace_back(lat, lon, time);
    ASSERT_EQ(got.size(), 5u) << out;
    ExpectSentFixes(got, sim_->SentFixes());
}

// gpxlogger writes each 3-D fix of the GPS 45 (GGA, GSA, PGRMZ) as a track
// point with its elevation, which it takes from altHAE.
TEST_F(ServeClients, GpxloggerWritesTheElevation) {
    if (!sim::test::Installed("gpxlogger")) GTEST_SKIP() << "gpxlogger is not installed (gpsd-clients)";
    StartSimulator(DeviceGarmin45);
    const uint16_t port = Serve({});
    ASSERT_NE(port, 0) << serve_->Output();
    const std::string gpx = UniquePath("track.gpx");
    Process logger({"gpxlogger", "-f", gpx, "127.0.0.1:" + std::to_string(port)}, UniquePath("gpxlogger.out"));
    ASSERT_TRUE(logger.Started());
    // Done when the second point is written, the first one's end with it.
    auto text = [&] {
        std::ifstream in(gpx);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    std::string written;
    for (;;) {
        written = text();
        size_t points = 0;
        for (size_t at = written.find("<trkpt"); at != std::string::npos; at = written.find("<trkpt", at + 1)) ++points;
        if (points >= 2 || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(50ms);
    }
    logger.Terminate(kDeadline);
    written = text();
    const size_t point = written.find("<trkpt");
    ASSERT_NE(point, std::string::npos) << written << logger.Output() << serve_->Output();
    const size_t ele = written.find("<ele>", point);
    ASSERT_NE(ele, std::string::npos) << written;
    // The height above the ellipsoid: PGRMZ's 394 ft above the sea (or GGA's
    // 120 m, whichever came last), and GGA's geoid 33 m below it.
    EXPECT_NEAR(std::stod(written.substr(ele + 5, 12)), 394 * 0.3048 - 33.0, 0.16) << written;
}

// A log of `count` records a second apart, moving north-east from 10, 20.
constexpr int32_t kT0 = 1110204309;  // 7 March 2005 14:05:09 UTC
std::string WriteLog(const std::string& path, int count) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < count; ++i) {
        LogRecord r;
        r.status = 3;
        r.latitude = 10 + i * 0.001;
        r.longitude = 20 + i * 0.002;
        r.elevation = 1000;
        r.heading = 63;
        r.speed = 100;
        r.timeStamp = kT0 + i;
        LogRecordBytes b;
        EncodeLogRecord(r, b);
        out.write(reinterpret_cast<const char*>(b), sizeof b);
    }
    return path;
}

// Each report is one of the log's records, with the record's time.
void ExpectLogRecords(const std::vector<std::tuple<double, double, std::string>>& got, int count) {
    ASSERT_FALSE(got.empty());
    for (const auto& [lat, lon, time] : got) {
        const double index = std::round((lat - 10) / 0.001);
        EXPECT_TRUE(index >= 0 && index < count) << lat;
        EXPECT_NEAR(lat, 10 + index * 0.001, 1e-9);
        EXPECT_NEAR(lon, 20 + index * 0.002, 1e-9);
        EXPECT_EQ(time, Iso(kT0 + static_cast<int64_t>(index)));
    }
}

TEST_F(ServeClients, GpspipeAndPythonReadALog) {
    if (!sim::test::Installed("gpspipe")) GTEST_SKIP() << "gpspipe is not installed (gpsd-clients)";
    constexpr int kCount = 200;
    const std::string log = WriteLog(UniquePath("drive.log"), kCount);
    const uint16_t port = Serve({"--log", log, "--speed", "4"});
    ASSERT_NE(port, 0) << serve_->Output();

    const std::string out = Gpspipe(port, 4);
    const QJsonObject dev = Objects(out, "DEVICES").at(0)["devices"].toArray()[0].toObject();
    EXPECT_EQ(dev["path"].toString().toStdString(), std::filesystem::absolute(log).string());
    EXPECT_FALSE(dev.contains("driver")) << "a log has no driver of gpsd's";
    EXPECT_EQ(dev["subtype"].toString(), "VEXA log");
    std::vector<std::tuple<double, double, std::string>> got;
    for (const QJsonObject& tpv : Objects(out, "TPV")) {
        EXPECT_EQ(tpv["mode"].toInt(), 3);
        EXPECT_NEAR(tpv["altMSL"].toDouble(), 304.8, 1e-3);
        EXPECT_NEAR(tpv["speed"].toDouble(), 44.704, 1e-3);
        EXPECT_NEAR(tpv["track"].toDouble(), 63, 1e-4);
        got.emplace_back(tpv["lat"].toDouble(), tpv["lon"].toDouble(), tpv["time"].toString().toStdString());
    }
    ASSERT_EQ(got.size(), 4u) << out;
    ExpectLogRecords(got, kCount);
    // Four times the recorded pace: about four records a second.
    EXPECT_GE(std::get<0>(got.back()) - std::get<0>(got.front()), 3 * 0.001 * 2) << out;

    const std::string py = Python(port, 3);
    if (py.empty()) GTEST_SKIP() << "Python's gps module is not installed (python3-gps)";
    got.clear();
    std::istringstream lines(py);
    double lat, lon;
    std::string time;
    while (lines >> lat >> lon >> time) got.emplace_back(lat, lon, time);
    ASSERT_EQ(got.size(), 3u) << py;
    ExpectLogRecords(got, kCount);
}

// A plain socket to the server, blocking with a deadline.
int ConnectTo(uint16_t port, int receiveBuffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Appends what the server sends to `text` until `done` holds, the connection
// ended or the deadline.
void ReadInto(int fd, std::string& text, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done() && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// What the server sent until `needle` came, the connection ended or the deadline.
std::string ReadUntil(int fd, const std::string& needle) {
    std::string text;
    ReadInto(fd, text, [&] { return text.find(needle) != std::string::npos; });
    return text;
}

TEST_F(ServeClients, KeepsServingThroughBadClients) {
    if (!sim::test::Installed("gpspipe")) GTEST_SKIP() << "gpspipe is not installed (gpsd-clients)";
    StartSimulator(DeviceGenericNmea);
    const uint16_t port = Serve({});
    ASSERT_NE(port, 0) << serve_->Output();

    // One that watches and never reads.
    const int sleeper = ConnectTo(port, 1024);
    ASSERT_GE(sleeper, 0);
    const std::string watch = "?WATCH={\"enable\":true,\"json\":true};\n";
    ASSERT_EQ(::write(sleeper, watch.data(), watch.size()), static_cast<ssize_t>(watch.size()));

    // Malformed, unknown and 100 KB requests each get an ERROR.
    const int bad = ConnectTo(port);
    ASSERT_GE(bad, 0);
    for (const std::string& request :
         {std::string("?WATCH={\"enable\":yes};\n"), std::string("?FLY;\n"), std::string(100 * 1024, '{') + "\n"}) {
        ASSERT_EQ(::send(bad, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        const std::string reply = ReadUntil(bad, "\"class\":\"ERROR\"");
        EXPECT_NE(reply.find("\"class\":\"ERROR\""), std::string::npos) << request.substr(0, 40);
        ASSERT_EQ(::send(bad, "?VERSION;\n", 10, MSG_NOSIGNAL), 10);
        EXPECT_NE(ReadUntil(bad, "\"class\":\"VERSION\",\"release\"").find("VERSION"), std::string::npos);
    }
    ::close(bad);

    // A thousand connections opened and dropped.
    for (int i = 0; i < 1000; ++i) {
        const int fd = ConnectTo(port);
        ASSERT_GE(fd, 0) << i;
        if (i % 2) ::send(fd, watch.data(), watch.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    // Each report is a TPV and, once the receiver's GSA came, a SKY.
    const std::string out = Gpspipe(port, 4, 2);
    EXPECT_GE(Objects(out, "TPV").size(), 4u) << out;
    ::close(sleeper);
}

TEST_F(ServeClients, ReportsNoFixOnceTheReceiverFallsSilent) {
    StartSimulator(DeviceGenericNmea);
    const uint16_t port = Serve({});
    ASSERT_NE(port, 0) << serve_->Output();
    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    const std::string watch = "?WATCH={\"enable\":true,\"json\":true};\n";
    ASSERT_EQ(::write(fd, watch.data(), watch.size()), static_cast<ssize_t>(watch.size()));
    std::string seen = ReadUntil(fd, "\"mode\":3");
    ASSERT_NE(seen.find("\"mode\":3"), std::string::npos) << seen;
    sim_->InjectFault(sim::Fault::Silence);
    const std::string lost = "{\"class\":\"DEVICE\",\"path\":\"" + sim_->SlavePath() + "\",\"activated\":0}";
    seen = ReadUntil(fd, lost);
    const size_t noFix = seen.find("{\"class\":\"TPV\",\"device\":\"" + sim_->SlavePath() + "\",\"mode\":1}");
    ASSERT_NE(noFix, std::string::npos) << seen;
    // gpsd's word for a device gone, beside the report without a fix.
    EXPECT_NE(seen.find(lost, noFix), std::string::npos) << seen;
    sim_->Resume();
    seen = ReadUntil(fd, "\"mode\":3");
    EXPECT_NE(seen.find("\"mode\":3"), std::string::npos) << seen;
    // Speaking again, it is active again before its first report.
    const size_t back = seen.find("{\"class\":\"DEVICE\",\"path\":\"" + sim_->SlavePath() + "\",\"driver\":\"NMEA0183\"");
    ASSERT_NE(back, std::string::npos) << seen;
    EXPECT_NE(seen.find("\"activated\":\"", back), std::string::npos) << seen;
    EXPECT_LT(back, seen.find("\"mode\":3")) << seen;
    ::close(fd);
}

// Like gpsd with a device that is plugged in later: the path is tried until it
// opens, and a watcher hears of the device before its first report.
TEST_F(ServeClients, WaitsForADeviceThatIsNotThereYet) {
    const std::string link = config_ + "/gps0";
    std::ofstream(config_ + "/vexa32.ini") << "[Init]\ndevice=7\nport=0\nstate=0\nlat=42 30\nlon=-71 30\n[Ports]\nCOM1="
                                           << link << "\n";
    const uint16_t port = Serve({});
    ASSERT_NE(port, 0) << serve_->Output();
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (serve_->Output().find("to appear") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(serve_->Output().find("vexa serve: Can't open specified COM port. COM1 (" + link + "): no such device\n"),
              std::string::npos)
        << serve_->Output();
    EXPECT_NE(serve_->Output().find("waiting for generic NMEA on " + link + " to appear"), std::string::npos)
        << serve_->Output();

    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    const std::string watch = "?WATCH={\"enable\":true,\"json\":true};\n";
    ASSERT_EQ(::write(fd, watch.data(), watch.size()), static_cast<ssize_t>(watch.size()));
    std::string seen = ReadUntil(fd, "\"class\":\"WATCH\"");
    EXPECT_EQ(seen.find("activated"), std::string::npos) << seen;

    sim::Options o;
    o.device = DeviceGenericNmea;
    sim_ = std::make_unique<sim::Simulator>(o);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    std::filesystem::create_symlink(sim_->SlavePath(), link);
    seen = ReadUntil(fd, "\"class\":\"TPV\"");
    const size_t device = seen.find("{\"class\":\"DEVICE\",\"path\":\"" + link +
                                    "\",\"driver\":\"NMEA0183\",\"subtype\":\"generic NMEA\",\"activated\":");
    EXPECT_NE(device, std::string::npos) << seen;
    EXPECT_LT(device, seen.find("\"class\":\"TPV\"")) << seen;
    EXPECT_NE(serve_->Output().find(link + " has appeared"), std::string::npos) << serve_->Output();
    ::close(fd);
}

// The NMEA-0183 checksum of a "$...*hh" line holds.
bool ChecksumHolds(const std::string& line) {
    const size_t star = line.find('*');
    if (line.empty() || line[0] != '$' || star == std::string::npos || star + 3 > line.size()) return false;
    unsigned sum = 0;
    for (size_t i = 1; i < star; ++i) sum ^= static_cast<uint8_t>(line[i]);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return line.compare(star + 1, 2, hex) == 0;
}

class ServeRaw : public ServeClients, public ::testing::WithParamInterface<int> {};

// gpspipe -r asks for the sentences (nmea) and prints them as they came.
TEST_P(ServeRaw, GpspipeRawPrintsTheReceiversSentences) {
    if (!sim::test::Installed("gpspipe")) GTEST_SKIP() << "gpspipe is not installed (gpsd-clients)";
    StartSimulator(GetParam());
    const uint16_t port = Serve({});
    ASSERT_NE(port, 0) << serve_->Output();
    // 22 sentences hold a whole report wherever they start: a multi-GNSS one
    // is 13 lines, its satellites included.
    Process pipe({"gpspipe", "-r", "-n", "25", "127.0.0.1:" + std::to_string(port)}, UniquePath("gpspipe.out"));
    ASSERT_EQ(pipe.Wait(kDeadline), 0) << pipe.Output() << "\nvexa serve:\n" << serve_->Output();
    const std::string out = pipe.Output();
    const std::vector<QJsonObject> watch = Objects(out, "WATCH");
    ASSERT_EQ(watch.size(), 1u) << out;
    EXPECT_TRUE(watch[0]["nmea"].toBool() || watch[0]["raw"].toInt() > 0) << out;
    std::istringstream lines(out);
    std::string line;
    int sentences = 0;
    bool rmc = false, gga = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '{') continue;
        EXPECT_TRUE(ChecksumHolds(line)) << line;
        // Any talker: a multi-GNSS receiver's are GN.
        rmc = rmc || line.compare(3, 4, "RMC,") == 0;
        gga = gga || line.compare(3, 4, "GGA,") == 0;
        ++sentences;
    }
    EXPECT_EQ(sentences, 22) << out;
    EXPECT_TRUE(rmc && gga) << out;
    EXPECT_EQ(Objects(out, "TPV").size(), 0u) << "sentences only, as asked";
}

INSTANTIATE_TEST_SUITE_P(ServeDevices, ServeRaw,
                         ::testing::Values(int{DeviceGenericNmea}, int{DeviceGarmin45}, int{DeviceMultiGnss}),
                         [](const auto& info) { return "Device" + std::to_string(info.param); });

// A binary receiver's messages: hex-dumped on a line for raw 1, as they came
// for raw 2, and nothing for nmea alone (it has no sentences).
TEST_F(ServeClients, BinaryMessagesGoHexDumpedOrAsTheyCame) {
    StartSimulator(DeviceRockwell);
    const uint16_t port = Serve({});
    ASSERT_NE(port, 0) << serve_->Output();
    const int hex = ConnectTo(port), verbatim = ConnectTo(port), nmea = ConnectTo(port);
    ASSERT_TRUE(hex >= 0 && verbatim >= 0 && nmea >= 0);
    for (const auto& [fd, watch] : {std::pair{hex, "?WATCH={\"raw\":1};\n"}, std::pair{verbatim, "?WATCH={\"raw\":2};\n"},
                                     std::pair{nmea, "?WATCH={\"nmea\":true,\"json\":true};\n"}}) {
        ASSERT_EQ(::write(fd, watch, std::strlen(watch)), static_cast<ssize_t>(std::strlen(watch)));
    }
    std::string seen = ReadUntil(hex, "\r\nff81");
    const size_t line = seen.find("\r\nff81");
    ASSERT_NE(line, std::string::npos) << seen;
    while (seen.find("\r\n", line + 2) == std::string::npos) {
        const std::string more = ReadUntil(hex, "\r\n");
        if (more.empty()) break;
        seen += more;
    }
    const std::string dump = seen.substr(line + 2, seen.find("\r\n", line + 2) - line - 2);
    EXPECT_EQ(dump.find_first_not_of("0123456789abcdef"), std::string::npos) << dump;
    EXPECT_EQ(dump.size() % 2, 0u) << dump;
    EXPECT_GE(dump.size(), 20u) << dump;

    const std::string watchEnd = "\"pps\":false}\r\n";
    seen = ReadUntil(verbatim, watchEnd);
    size_t at = seen.find(watchEnd);
    ASSERT_NE(at, std::string::npos) << seen;
    ReadInto(verbatim, seen, [&] { return seen.size() >= at + watchEnd.size() + 10; });
    const std::string bytes = seen.substr(at + watchEnd.size());
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x81);
    // Its header's five words sum to zero: a message as the receiver sent it.
    unsigned sum = 0;
    for (int w = 0; w < 5; ++w) sum += static_cast<uint8_t>(bytes[2 * w]) | static_cast<uint8_t>(bytes[2 * w + 1]) << 8;
    EXPECT_EQ(sum & 0xFFFF, 0u);

    seen = ReadUntil(nmea, "\"class\":\"TPV\"");
    seen += ReadUntil(nmea, "\"class\":\"TPV\"");
    EXPECT_NE(seen.find("\"class\":\"TPV\""), std::string::npos) << seen;
    EXPECT_EQ(seen.find('\xff'), std::string::npos) << "binary went to a client of sentences";
    EXPECT_EQ(seen.find("ff81"), std::string::npos) << seen;
    for (int fd : {hex, verbatim, nmea}) ::close(fd);
}

TEST_F(ServeClients, RefusesWhatItCannotServe) {
    struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } const cases[] = {
        {{"--listen", "somewhere"}, 2, "not an address and port"},
        {{"--listen", "127.0.0.1:65536"}, 2, "not an address and port"},
        {{"--listen", "::1:2947"}, 2, "not an address and port"},
        {{"--speed", "5"}, 2, "--speed needs --log"},
        {{"--log", "x", "--speed", "61"}, 2, "not a speed"},
        {{"--bogus", "1"}, 2, "unknown option"},
        {{"--log"}, 2, "missing value"},
        {{"--log", "/nonexistent/drive.log", "--listen", "127.0.0.1:0"}, 1, "cannot play the log"},
        // No saved settings: nothing to track.
        {{"--listen", "127.0.0.1:0"}, 1, "settings were not accepted"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {VexaPath(), "serve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Process p(args, UniquePath("refused.out"));
        EXPECT_EQ(p.Wait(kDeadline), c.status) << c.args[0] << ": " << p.Output();
        EXPECT_NE(p.Output().find(c.message), std::string::npos) << p.Output();
    }
}

}  // namespace
}  // namespace vexa::serve
