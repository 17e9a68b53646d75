// vexa serve: the receiver of the saved settings, or a played log, as a
// server of gpsd's JSON protocol, so that gpsd's clients read it unchanged.

#include <signal.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QTimer>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "apps/vexa/Commands.h"
#include "apps/vexa/serve/GpsdServer.h"
#include "control/VEXACtrl.h"

namespace vexa::cli {
namespace {

constexpr uint16_t kGpsdPort = 2947;
volatile sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

int Help(FILE* out) {
    std::fprintf(out,
                 "usage: vexa serve [--listen ADDR:PORT] [--log FILE [--speed N]]\n"
                 "\n"
                 "Serves the receiver of the saved settings (see vexa init), or a log file played\n"
                 "at its recorded pace, to gpsd's clients (gpspipe, cgps, the gps module of\n"
                 "Python, ...) over gpsd's JSON protocol: VERSION, DEVICES, WATCH, POLL, with a\n"
                 "TPV report each second and a SKY report of the channel counts of the receiver\n"
                 "types that report them. Runs until Ctrl-C.\n"
                 "\n"
                 "  --listen ADDR:PORT  where to listen, e.g. 0.0.0.0:2947 or [::1]:2947; port 0\n"
                 "                      takes any free port (default: 127.0.0.1:2947, or the\n"
                 "                      next free port when that one is taken). The address\n"
                 "                      and port taken are printed at start.\n"
                 "  --log FILE          play this log file instead of tracking the receiver\n"
                 "  --speed N           play the log N times as fast, 1 to 60 (default 1)\n"
                 "\n"
                 "The status is 1 when the receiver's settings were not accepted, the log\n"
                 "cannot be played or nothing can listen at the address.\n");
    return out == stdout ? 0 : 2;
}

int Fail(const char* what, std::string_view value) {
    std::fprintf(stderr, "vexa serve: %s: '%.*s' (see vexa serve --help)\n", what,
                 static_cast<int>(value.size()), value.data());
    return 2;
}

bool ParseInt(std::string_view text, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

serve::Reading Read(CVEXACtrl& control) {
    serve::Reading r;
    r.status = control.Status();
    r.latitude = control.Latitude();
    r.longitude = control.Longitude();
    r.elevationFeet = control.Elevation();
    r.speedMph = control.Speed();
    r.heading = control.Heading();
    r.date = control.Date().toStdString();
    r.time = control.Time().toStdString();
    r.haveChannels = control.ChannelCounts(&r.channelsValid, &r.channelsEphemeris, &r.channelsUsed);
    return r;
}

std::string Endpoint(const QHostAddress& address, uint16_t port) {
    const std::string host = address.toString().toStdString();
    return (address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

}  // namespace

int RunServe(int argc, char** argv) {
    QHostAddress address(QHostAddress::LocalHost);
    uint16_t port = kGpsdPort;
    bool listenGiven = false;
    std::string logFile;
    int speed = 0;

    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return Help(stdout);
        if (i + 1 >= argc) return Fail("missing value or unknown option", arg);
        std::string_view value = argv[++i];
        if (arg == "--listen") {
            if (!serve::ParseListen(value, address, port)) return Fail("not an address and port ADDR:PORT", value);
            listenGiven = true;
        } else if (arg == "--log") {
            if (value.empty()) return Fail("no log file", value);
            logFile = value;
        } else if (arg == "--speed") {
            if (!ParseInt(value, speed) || speed < 1 || speed > 60) return Fail("not a speed 1 to 60", value);
        } else {
            return Fail("unknown option", arg);
        }
    }
    if (speed != 0 && logFile.empty()) return Fail("--speed needs --log", std::to_string(speed));

    int qtArgc = 1;
    char name[] = "vexa";
    char* qtArgv[] = {name, nullptr};
    QCoreApplication app(qtArgc, qtArgv);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a client gone mid-write is dropped, not fatal

    serve::GpsdServer server("vexa " VEXA_SERVE_RELEASE);
    QString error;
    // Only the default address gives way to the next port: an address the
    // user named is taken exactly or not at all.
    if (!server.Listen(address, port, !listenGiven, &error)) {
        std::fprintf(stderr, "vexa serve: cannot listen on %s: %s\n", Endpoint(address, port).c_str(),
                     error.toLocal8Bit().constData());
        return 1;
    }

    CVEXACtrl control;
    const bool live = logFile.empty();
    int32_t lastBytes = -1;
    int32_t lastStatus = -1;
    QObject::connect(&control, &CVEXACtrl::Tick, &server, [&] {
        serve::Reading reading = Read(control);
        // A log plays on; a receiver is reported when it said something new,
        // or when the control found it gone (its status falls, its values stay).
        const int32_t bytes = control.TotalBytes();
        if (live && bytes == lastBytes && reading.status == lastStatus) return;
        const bool gone = live && reading.status == 0 && lastStatus > 0;
        lastBytes = bytes;
        lastStatus = reading.status;
        if (gone) {
            // Heard before, lost now: no fix to report, and its last time is no news.
            reading = serve::Reading{};
            reading.status = 1;
        }
        server.Publish(reading);
    });
    QObject::connect(&control, &CVEXACtrl::EndOfLog, &server, [&] {
        server.Publish(Read(control));
        server.EndReports();
        std::fprintf(stderr, "vexa serve: end of log\n");
    });
    if (!live) {
        const QString path = QString::fromLocal8Bit(logFile.c_str());
        server.SetDevice(QFileInfo(path).absoluteFilePath().toStdString(), "VEXA log");
        if (!control.PlayLog(path, 1)) {
            std::fprintf(stderr, "vexa serve: cannot play the log '%s'\n", logFile.c_str());
            return 1;
        }
        if (speed > 1) control.SetLogSpeed(speed);
    } else {
        if (!control.Start(-1)) {
            std::fprintf(stderr, "vexa serve: the saved receiver settings were not accepted (see vexa init)\n");
            return 1;
        }
        server.SetDevice(control.DevicePath().toStdString(), control.DeviceName().toStdString());
    }
    server.Publish(Read(control));

    std::printf("vexa serve: listening on %s; %s\n", Endpoint(server.Address(), server.Port()).c_str(),
                logFile.empty() ? (control.DeviceName() + " on " + control.DevicePath()).toLocal8Bit().constData()
                                : ("log " + logFile).c_str());
    std::fflush(stdout);

    QTimer interrupt;
    QObject::connect(&interrupt, &QTimer::timeout, &app, [&] {
        if (g_interrupted) app.quit();
    });
    interrupt.start(100);
    app.exec();
    control.Stop();
    return 0;
}

}  // namespace vexa::cli
