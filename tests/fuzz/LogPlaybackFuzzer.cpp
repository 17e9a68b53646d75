// libFuzzer target of log files as the control plays them (`vexa play`,
// `vexa serve --log`, a host's PlayLog), on a clock the input moves.
//
// Input layout:
//   byte 0  the Tick period given to PlayLog, as a signed byte
//   byte 1  the playback speed set after the first step
//   byte 2  steps of the control's timers
//   byte 3  seconds each step moves the clock: up to 199 as they stand, then
//           whole hours (1 to 56)
//   rest    the log file
//
// Every record decodes and encodes back to its bytes (less the gaps); the
// control shows a status of 0 to 3 and short printable date and time texts
// whatever the file holds, and each timer step returns.

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "control/core/LogRecord.h"
#include "control/VEXACtrl.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The playback clock is the input's; the control's short waits (Stop's
// half-second) pass at once.
class FuzzClock final : public vexa::IClock {
public:
    vexa::ClockReading Now() const override { return {2023, 11, 14, 22, 13, 20, 0, false}; }
    int64_t UnixSeconds() const override { return seconds; }
    uint32_t TickMilliseconds() const override { return ticks += 1000; }
    int64_t seconds = 1700000000;
    mutable uint32_t ticks = 0;
};

class QuietUserInterface final : public vexa::IUserInterface {
public:
    void ShowMessage(std::string_view, vexa::MessageIcon, const std::atomic<int32_t>*) override {}
    void ShowHelp(std::string_view, uint32_t) override {}
};

bool ShortPrintable(const QString& text) {
    if (text.size() > 9) return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

void CheckRecordCodec(const uint8_t* data, size_t size) {
    for (size_t at = 0; at + vexa::kLogRecordSize <= size; at += vexa::kLogRecordSize) {
        vexa::LogRecordBytes in, out;
        std::memcpy(in, data + at, sizeof in);
        const vexa::LogRecord record = vexa::DecodeLogRecord(in);
        vexa::EncodeLogRecord(record, out);
        std::memset(in + 4, 0, 4);
        std::memset(in + 52, 0, 4);
        VEXA_FUZZ_CHECK(std::memcmp(in, out, sizeof in) == 0);
        char date[10], time[10];
        vexa::LogStampDate(record.timeStamp, date);
        vexa::LogStampTime(record.timeStamp, time);
        VEXA_FUZZ_CHECK(std::memchr(date, '\0', sizeof date) && std::memchr(time, '\0', sizeof time));
    }
}

FuzzClock* g_clock;
vexa::CVEXACtrl* g_control;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // Stop saves the played position: into a folder that cannot be made, under
    // a file, so that a save fails at once and nothing of the user's is touched.
    vexa::fuzz::WriteScratch("not-a-folder", nullptr, 0);
    const std::string config = (vexa::fuzz::ScratchFolder() / "not-a-folder" / "config").string();
    setenv("VEXA_CONFIG_DIR", config.c_str(), 1);
    static QuietUserInterface ui;
    vexa::SetUserInterface(&ui);
    static FuzzClock clock;
    g_clock = &clock;
    vexa::SetClock(&clock);
    static vexa::CVEXACtrl control;
    g_control = &control;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int32_t tick = static_cast<int8_t>(data[0]);
    const int32_t speed = data[1];
    const int steps = data[2];
    const int64_t stepSeconds = data[3] < 200 ? data[3] : int64_t{data[3] - 199} * 3600;
    data += 4;
    size -= 4;
    CheckRecordCodec(data, size);

    const QString path = QString::fromStdString(vexa::fuzz::WriteScratch("track.log", data, size).string());
    vexa::CVEXACtrl& control = *g_control;
    const bool playing = control.PlayLog(path, tick);
    VEXA_FUZZ_CHECK(!playing || size >= vexa::kLogRecordSize);
    for (int step = 0; playing && step <= steps; ++step) {
        VEXA_FUZZ_CHECK(control.Status() >= 0 && control.Status() <= 3);
        VEXA_FUZZ_CHECK(ShortPrintable(control.Date()) && ShortPrintable(control.Time()));
        if (step == 1) control.SetLogSpeed(speed);
        g_clock->seconds += stepSeconds;
        control.OnTimer(vexa::CVEXACtrl::kTickTimer);
        control.OnTimer(vexa::CVEXACtrl::kLogTimer);
    }
    control.Stop();
    return 0;
}
