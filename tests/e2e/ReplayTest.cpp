// A recorded drive played by the simulator over the line: the record follows
// the capture from "no fix yet" to a 3-D fix, with the capture's own values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/PrivateProfile.h"
#include "protocols/DeviceTable.h"
#include "tests/e2e/LinkHarness.h"

namespace vexa::e2e {
namespace {

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f(1);
    for (char c : line.substr(0, line.find('*'))) {
        if (c == ',') f.emplace_back();
        else f.back() += c;
    }
    return f;
}

double Degrees(const std::string& field, const std::string& hemisphere, int degreeDigits) {
    const double whole = std::atof(field.substr(0, size_t(degreeDigits)).c_str());
    const double minutes = std::atof(field.substr(size_t(degreeDigits)).c_str());
    const double value = whole + minutes / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -value : value;
}

// One second of the capture, keyed by its time as the record shows it.
struct Second {
    double latitude = 0, longitude = 0, knots = 0, course = 0;
    std::string date;                  // as the record shows it, MM/DD/YY
    std::vector<double> elevationsFeet;  // from "$GPGGA" and "$PGRMZ"
    int mode = 0;                      // "$GPGSA" fix mode
};

std::map<std::string, Second> ReadCapture(const std::filesystem::path& file) {
    std::map<std::string, Second> seconds;
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = Fields(line);
        if (f[0] == "$GPRMC" && f.size() >= 10) {
            current = f[1].substr(0, 2) + ':' + f[1].substr(2, 2) + ':' + f[1].substr(4, 2);
            Second& s = seconds[current];
            s.latitude = Degrees(f[3], f[4], 2);
            s.longitude = Degrees(f[5], f[6], 3);
            s.knots = std::atof(f[7].c_str());
            s.course = std::atof(f[8].c_str());
            s.date = f[9].substr(2, 2) + '/' + f[9].substr(0, 2) + '/' + f[9].substr(4, 2);
        } else if (current.empty()) {
            continue;
        } else if (f[0] == "$GPGGA" && f.size() >= 10) {
            seconds[current].elevationsFeet.push_back(std::atof(f[9].c_str()) * 3.28083989502);
        } else if (f[0] == "$PGRMZ" && f.size() >= 3 && f[2] == "f") {
            seconds[current].elevationsFeet.push_back(std::atof(f[1].c_str()));
        } else if (f[0] == "$GPGSA" && f.size() >= 3) {
            seconds[current].mode = std::atoi(f[2].c_str());
        }
    }
    return seconds;
}

TEST(ReplayTest, RecordFollowsACaptureFromNoFixToFix) {
    const char* source = std::getenv("VEXA_SOURCE_DIR");
    const std::filesystem::path capture =
        std::filesystem::path(source && *source ? source : VEXA_E2E_SOURCE_DIR) /
        "samples/track-nmea.log";
    ASSERT_TRUE(std::filesystem::exists(capture)) << capture;
    const std::map<std::string, Second> seconds = ReadCapture(capture);
    ASSERT_GE(seconds.size(), 10u);

    sim::Options options;
    options.device = DeviceGenericNmea;
    options.replayPath = capture.string();
    LinkHarness link(options);
    std::string error;
    ASSERT_TRUE(link.StartSimulator(&error)) << error;
    ASSERT_TRUE(profile::WriteString("Init", "state", "2"));
    link.StartWorker();

    // The capture opens without a fix: the status shows data, and the
    // settings keep the earlier choice until the fix comes.
    bool sawNoFix = false;
    std::string stateWithoutFix;
    ASSERT_TRUE(WaitUntil([&] {
        const int status = link.Receiver().status.load();
        if (status == 1 && !sawNoFix) {
            sawNoFix = true;
            stateWithoutFix = profile::GetString("Init", "state", "", 16);
        }
        return status == 3;
    })) << "status " << link.Receiver().status.load() << "; " << link.MessagesText();
    EXPECT_TRUE(sawNoFix);
    EXPECT_EQ(stateWithoutFix, "2");
    EXPECT_TRUE(WaitUntil([] { return profile::GetString("Init", "state", "", 16) == "0"; }));

    // Two more seconds of the capture, then hold the line still.
    for (int i = 0; i < 2; ++i) {
        const std::string before(link.Take().Time());
        ASSERT_TRUE(WaitUntil([&] { return link.Take().Time() != before; }));
    }
    link.Sim().InjectFault(sim::Fault::Silence);
    ASSERT_TRUE(link.WaitForQuiet());
    const Fix s = link.Take();
    const std::string time(s.Time());

    auto timed = seconds.find(time);
    ASSERT_NE(timed, seconds.end()) << "time '" << time << "' is not in the capture";
    EXPECT_EQ(s.Date(), timed->second.date);
    EXPECT_NEAR(s.speed, timed->second.knots * 1.1508, 1e-9);
    EXPECT_NEAR(s.heading, timed->second.course, 1e-9);

    // The reported position is that of a second with a fix, at most one
    // report older than the time (its "$GPGSA" may not have been read yet).
    bool placed = false, elevationFound = false;
    for (auto it = seconds.begin(); it != seconds.end(); ++it) {
        if (it->first > time) break;
        if (std::distance(it, timed) > 1) continue;
        if (it->second.mode >= 2 && std::fabs(it->second.latitude - s.latitude) < 1e-9 &&
            std::fabs(it->second.longitude - s.longitude) < 1e-9)
            placed = true;
        for (double feet : it->second.elevationsFeet)
            if (std::fabs(feet - s.elevation) < 1e-6) elevationFound = true;
    }
    EXPECT_TRUE(placed) << "reported " << s.latitude << ", " << s.longitude << " at " << time;
    EXPECT_TRUE(elevationFound) << "elevation " << s.elevation << " ft at " << time;
}

}  // namespace
}  // namespace vexa::e2e
