// vexa serve: the receiver of the saved settings, or a played log, as a
// server of gpsd's JSON protocol, so that gpsd's clients read it unchanged.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/vexa/Args.h"
#include "apps/vexa/Commands.h"
#include "apps/vexa/Host.h"
#include "apps/vexa/serve/GpsdServer.h"
#include "apps/vexa/serve/SocketActivation.h"
#include "platform/SerialPort.h"

namespace vexa::cli {
namespace {

constexpr uint16_t kGpsdPort = 2947;

int Help(FILE* out) {
    std::fprintf(out,
                 "usage: vexa serve [--listen ADDR:PORT] [--log FILE [--speed N]]\n"
                 "\n"
                 "Serves the receiver of the saved settings (see vexa init), or a log file played\n"
                 "at its recorded pace, to gpsd's clients (gpspipe, cgps, the gps module of\n"
                 "Python, ...) over gpsd's JSON protocol: VERSION, DEVICES, WATCH, POLL, with a\n"
                 "TPV report as soon as a sentence changed the fix and a SKY report of the\n"
                 "channel counts of the receiver types that report them; the receiver's own\n"
                 "sentences to clients that watch nmea or raw (gpspipe -r, gpsmon). Runs until\n"
                 "Ctrl-C.\n"
                 "\n"
                 "  --listen ADDR:PORT  where to listen, e.g. 0.0.0.0:2947 or [::1]:2947; port 0\n"
                 "                      takes any free port (default: 127.0.0.1:2947, or the\n"
                 "                      next free port when that one is taken). The address\n"
                 "                      and port taken are printed at start.\n"
                 "  --log FILE          play this log file instead of tracking the receiver\n"
                 "  --speed N           play the log N times as fast, 1 to 60 (default 1)\n"
                 "\n"
                 "Started by systemd's vexa.socket (LISTEN_FDS), it serves the socket handed\n"
                 "over on descriptor 3, whatever --listen says.\n"
                 "\n"
                 "The status is 1 when the receiver's settings were not accepted, the log\n"
                 "cannot be played or nothing can listen at the address.\n");
    return out == stdout ? 0 : 2;
}

constexpr OptionSpec kOptions[] = {
    {"--listen", ValueKind::Text},
    {"--log", ValueKind::Text},
    {"--speed", ValueKind::Number, 1, 60, "a speed 1 to 60"},
};

// The receiver of the control's last Start as the server publishes it.
serve::Device DeviceOf(ControlCore& control) {
    serve::Device device;
    device.path = control.DevicePath();
    device.subtype = control.DeviceName();
    device.driver = std::string(serve::GpsdDriverOf(device.subtype));
    return device;
}

// The line as the control has it now: known once the port is set up.
void UpdateLine(ControlCore& control, serve::GpsdServer& server) {
    int32_t baud = 0, stopBits = 1;
    char parity = 'N';
    if (!control.LineInUse(&baud, &parity, &stopBits)) baud = 0;
    server.SetLine(baud, parity, stopBits);
}

}  // namespace

int RunServe(int argc, char** argv) {
    ParsedArgs args;
    const CommandLine line{"serve", kOptions, 0, "unexpected argument", [](std::FILE* out) { Help(out); }};
    if (const int status = ParseCommandLine(line, argc, argv, args); status >= 0) return status;
    serve::HostAddress address = serve::HostAddress::Loopback();
    uint16_t port = kGpsdPort;
    const std::optional<std::string> listen = args.Text("--listen");
    const bool listenGiven = listen.has_value();
    if (listen && !serve::ParseListen(*listen, address, port))
        return BadValue("serve", "--listen", *listen, "an address and port ADDR:PORT");
    const std::string logFile = args.Text("--log").value_or("");
    if (args.Has("--log") && logFile.empty()) return BadValue("serve", "--log", logFile, "a log file");
    const int speed = static_cast<int>(args.Number("--speed", 0));
    if (speed != 0 && logFile.empty()) return UsageError("serve", "--speed needs --log");

    // A server shows no dialog and no box: what it has to say goes to
    // standard error, display or not.
    HostApplication app(false, false);
    int status = 0;
    // A client gone mid-write is dropped, not fatal: EndSignals ignores SIGPIPE.
    EndSignals endSignals(app, [&] { app.Quit(status); });

    // The server runs on the command's loop, beside the control.
    serve::GpsdServer server(app.Loop(), "vexa " VEXA_SERVE_RELEASE);
    std::string error;
    // Started by vexa.socket: its socket is served, whatever --listen says.
    std::string activationError;
    int ignoredSockets = 0;
    const int activated = serve::TakeActivatedSocket(activationError, ignoredSockets);
    if (!activationError.empty() || (activated >= 0 && !server.Adopt(activated, &error))) {
        std::fprintf(stderr, "vexa serve: cannot serve the socket it was given: %s\n",
                     (activationError.empty() ? error : activationError).c_str());
        return 1;
    }
    if (ignoredSockets > 0)
        std::fprintf(stderr, "vexa serve: serving the first socket given, not the %d others\n", ignoredSockets);
    // Only the default address gives way to the next port: an address the
    // user named is taken exactly or not at all.
    if (activated < 0 && !server.Listen(address, port, !listenGiven, &error)) {
        std::fprintf(stderr, "vexa serve: cannot listen on %s: %s\n", serve::EndpointText(address, port).c_str(),
                     error.c_str());
        return 1;
    }

    HostedControl hosted(app);
    ControlCore& control = *hosted;
    ControlDialogs noDialogs;
    noDialogs.useLibrary = false;
    control.SetDialogs(noDialogs);
    // A fix goes out as soon as its sentence has arrived, not on the next tick.
    control.SetPromptReads(true);
    const bool live = logFile.empty();
    int32_t lastStatus = -1;
    std::string lastTime;
    hosted.onRecordChanged = [&] {
        Fix reading = control.CurrentFix();
        if (live) UpdateLine(control, server);
        // One TPV a report, as gpsd sends one a cycle: at its first sentence,
        // the one with the new time. The rest of the report (an altitude, a
        // mode) goes out with the next, or to a POLL; a change of mode or a
        // receiver without times is news at once.
        if (reading.status == lastStatus && reading.gpsTime[0] != 0 && reading.Time() == lastTime) {
            server.Keep(reading);
            return;
        }
        lastTime = std::string(reading.Time());
        // A receiver the control found gone: its status falls, its values stay.
        const bool gone = live && reading.status == 0 && lastStatus > 0;
        lastStatus = reading.status;
        if (gone) {
            // Heard before, lost now: no fix to report, and its last time is no news.
            reading = Fix{};
            reading.status = 1;
        }
        server.Publish(reading);
        if (gone) server.DeactivateDevice();
    };
    // The receiver's own units are kept only while some client asks for them.
    server.onPassthroughWanted = [&](bool wanted) { control.SetPassthrough(wanted); };
    hosted.onPassthroughReady = [&] {
        control.TakePassthrough([&](std::span<const uint8_t> unit) {
            server.PassOn(std::string_view(reinterpret_cast<const char*>(unit.data()), unit.size()));
        });
    };
    hosted.onEndOfLog = [&] {
        server.Publish(control.CurrentFix());
        server.EndReports();
        std::fprintf(stderr, "vexa serve: end of log\n");
    };
    if (!live) {
        serve::Device device;
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(logFile, ec);
        device.path = (ec ? std::filesystem::path(logFile) : absolute).lexically_normal().string();
        device.subtype = "VEXA log";  // no driver: the fixes were decoded when recorded
        server.SetDevice(device);
        if (!control.PlayLog(logFile, 1)) {
            std::fprintf(stderr, "vexa serve: cannot play the log '%s': %s\n", logFile.c_str(),
                         control.LogError().c_str());
            return 1;
        }
        if (speed > 1) control.SetLogSpeed(speed);
    } else {
        if (!control.Start(-1)) {
            std::fprintf(stderr, "vexa serve: the saved receiver settings were not accepted (see vexa init)\n");
            return 1;
        }
        server.SetDevice(DeviceOf(control));
    }
    server.Publish(control.CurrentFix());

    // A device that is not there at the start is waited for, as gpsd waits for
    // a hot-plugged one: its path is tried once a second, and once it opens the
    // control starts on it again. A port that opens but whose link still ends
    // is no missing device: the server ends, saying why.
    int retry = 0, stopLater = 0;
    std::string waitingFor;
    // The port of `path` opens now; else why not.
    auto portThere = [](const std::string& path, std::string* why) {
        PortError error = PortError::None;
        if (SerialPort::Open(path.c_str(), &error)) return true;
        *why = std::string(DescribePortError(error));
        return false;
    };
    auto tryPort = [&] {
        const std::string path = control.DevicePath();
        std::string why;
        if (!portThere(path, &why)) {
            if (why != waitingFor) {
                waitingFor = why;
                std::fprintf(stderr, "vexa serve: still waiting for %s: %s\n", path.c_str(), why.c_str());
                std::fflush(stderr);
            }
            return;
        }
        app.Loop().RemoveTimer(retry);
        retry = 0;
        if (!control.Start(-1)) {
            std::fprintf(stderr, "vexa serve: the saved receiver settings were not accepted (see vexa init)\n");
            status = 1;
            app.Quit(status);
            return;
        }
        server.SetDevice(DeviceOf(control));
        server.ActivateDevice();
        std::fprintf(stderr, "vexa serve: %s has appeared; tracking it\n", path.c_str());
        std::fflush(stderr);
    };
    hosted.onLinkEnded = [&](const std::string& reason) {
        // Stopped on a later turn of the loop, never inside the control's event.
        app.Loop().RemoveTimer(stopLater);
        stopLater = app.Loop().AddTimer(0, [&, reason] {
            app.Loop().RemoveTimer(stopLater);
            stopLater = 0;
            control.Stop();
            const std::string path = control.DevicePath();
            std::string why;
            if (path.empty() || portThere(path, &why)) {
                std::fprintf(stderr, "vexa serve: %s\nvexa serve: the link ended\n", reason.c_str());
                status = 1;
                app.Quit(status);
                return;
            }
            waitingFor = why;
            std::fprintf(stderr, "vexa serve: %s\nvexa serve: waiting for %s on %s to appear; trying it once a second\n",
                         reason.c_str(), control.DeviceName().c_str(), path.c_str());
            std::fflush(stderr);
            if (retry == 0) retry = app.Loop().AddTimer(1000, tryPort);
        });
    };

    std::printf("vexa serve: listening on %s; %s\n", serve::EndpointText(server.Address(), server.Port()).c_str(),
                logFile.empty() ? (control.DeviceName() + " on " + control.DevicePath()).c_str()
                                : ("log " + logFile).c_str());
    std::fflush(stdout);

    app.Exec();
    app.Loop().RemoveTimer(retry);
    app.Loop().RemoveTimer(stopLater);
    control.Stop();
    return status;
}

}  // namespace vexa::cli
