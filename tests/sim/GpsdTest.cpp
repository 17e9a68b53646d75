// gpsd, a host written elsewhere, reading a simulated NMEA receiver: every
// position it reports is one the simulator sent.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "apps/sim/Simulator.h"
#include "protocols/DeviceTable.h"
#include "tests/sim/Process.h"
#include "tests/sim/PtyClient.h"

namespace vexa::sim {
namespace {

using std::chrono::milliseconds;

// Starts gpsd on the pseudo-terminal of a simulated NMEA receiver and checks over TCP that each
// position it reports is one the simulator sent. A port number comes from binding a loopback
// socket to port 0 and closing it again, and gpsd is then told to listen there. ReadPositions
// retries until gpsd accepts, switches on its JSON reports and picks the coordinates out of them.
// The simulator's list of fixes is copied only after the reports are in, so that it already holds
// the fixes they came from.
int FreeLoopbackPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Connects to gpsd, asks for its reports and reads until `enough` position
// reports came or the patience ran out.
std::vector<std::pair<double, double>> ReadPositions(int port, size_t enough, milliseconds patience) {
    std::vector<std::pair<double, double>> out;
    auto deadline = std::chrono::steady_clock::now() + patience;
    int s = -1;
    // gpsd needs a moment before it listens, so a refused connection is tried again every 100 ms.
    // Each try uses a new socket, as the state of one whose connect failed is unspecified.
    while (std::chrono::steady_clock::now() < deadline) {
        s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
        ::close(s);
        s = -1;
        std::this_thread::sleep_for(milliseconds(100));
    }
    // The descriptor is valid here only if the loop was left by its break; otherwise the patience
    // ran out.
    if (s < 0) return out;
    const std::string watch = "?WATCH={\"enable\":true,\"json\":true};\n";
    if (::write(s, watch.data(), watch.size()) != static_cast<ssize_t>(watch.size())) {
        ::close(s);
        return out;
    }
    // Holds what has come but is not yet a whole line, so a report split between two reads is put
    // together again.
    std::string text;

    while (out.size() < enough && std::chrono::steady_clock::now() < deadline) {
        pollfd p{s, POLLIN, 0};
        // The short timeout brings the loop back to its deadline even when gpsd stays silent.
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(s, buffer, sizeof buffer);
        // The connection ended or failed; the positions gathered so far are still returned.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        size_t end;
        // One read can bring several lines and all of them are used, so the result may hold more
        // than `enough` positions.
        while ((end = text.find('\n')) != std::string::npos) {
            std::string line = text.substr(0, end);
            text.erase(0, end + 1);
            // {"class":"TPV",...,"lat":42.500040000,"lon":-71.499946667,...}
            if (line.find("\"class\":\"TPV\"") == std::string::npos) continue;
            size_t lat = line.find("\"lat\":");
            size_t lon = line.find("\"lon\":");
            // gpsd also sends TPV reports without a position, for instance before it has a fix.
            if (lat == std::string::npos || lon == std::string::npos) continue;
            // Six is the length of "lat": with its quotes and colon, and "lon": has the same.
            out.emplace_back(test::LeadingNumber(std::string_view(line).substr(lat + 6)),
                             test::LeadingNumber(std::string_view(line).substr(lon + 6)));
        }
    }
    ::close(s);
    return out;
}

struct Start {
    double lat, lon;
};

class Gpsd : public ::testing::TestWithParam<Start> {};

TEST_P(Gpsd, ReportsThePositionsTheSimulatorSent) {
    if (!test::Installed("gpsd")) GTEST_SKIP() << "gpsd is not installed";
    Options o;
    o.device = DeviceGenericNmea;
    o.latitude = GetParam().lat;
    o.longitude = GetParam().lon;
    // 30 knots is half a degree of arc an hour, about 0.00014 degrees a second, far above the 1e-8
    // used to compare positions.
    o.speedKnots = 30;
    Simulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    // -b: read only, so that gpsd's probes never reach the receiver.
    test::Process gpsd({"gpsd", "-N", "-n", "-b", "-S", std::to_string(port), "-F", test::UniquePath("gpsd.sock"),
                        sim.SlavePath()},
                       test::UniquePath("gpsd.log"));
    ASSERT_TRUE(gpsd.Started());
    std::vector<std::pair<double, double>> reported = ReadPositions(port, 5, milliseconds(60000));
    gpsd.Kill();
    ASSERT_GE(reported.size(), 5u) << gpsd.Output();
    std::vector<Fix> sent = sim.SentFixes();
    size_t moved = 0;
    for (size_t i = 0; i < reported.size(); ++i) {
        auto [lat, lon] = reported[i];
        // gpsd prints nine decimals of what it read from our text.
        bool found = false;
        // Both coordinates have to match the same fix; a latitude from one and a longitude from
        // another don't count.
        for (const Fix& f : sent)
            found = found || (std::fabs(f.latitude - lat) < 1e-8 && std::fabs(f.longitude - lon) < 1e-8);
        EXPECT_TRUE(found) << "gpsd reported " << lat << ", " << lon << " which was never sent";
        if (i > 0 && reported[i] != reported[i - 1]) ++moved;
    }
    // Five reports make four steps, and two of them have to change the position, so a repeated
    // report is allowed.
    EXPECT_GE(moved, 2u) << "the track should move";
}

// The sign of the latitude alone names a case, 42.5 giving NorthWest and -33.9 SouthEast.
// GoogleTest needs unique names, so a third start would need a finer rule.
INSTANTIATE_TEST_SUITE_P(Quadrants, Gpsd, ::testing::Values(Start{42.5, -71.5}, Start{-33.9, 151.2}),
                         [](const auto& info) { return info.param.lat > 0 ? "NorthWest" : "SouthEast"; });

}  // namespace
}  // namespace vexa::sim
