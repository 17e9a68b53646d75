#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "apps/vexa/Commands.h"
#include "platform/Clock.h"
#include "ui/EntryCheck.h"
#include "ui/InitOpening.h"
#include "ui/InitSettings.h"
#ifdef VEXA_WITH_DIALOGS
#include "ui/InitDialogMain.h"
#endif

namespace vexa::cli {
namespace {

int Help(FILE* out) {
    std::fprintf(out,
                 "usage: vexa init [--auto]\n"
                 "\n"
                 "Choose the receiver settings in the Initialize GPS dialog and save what is\n"
                 "accepted to section [Init] of vexa32.ini ($VEXA_CONFIG_DIR, else\n"
                 "$XDG_CONFIG_HOME/vexa, else ~/.config/vexa).\n"
                 "\n"
                 "  --auto   no display: accept the saved settings as the dialog would on OK,\n"
                 "           with the computer's date and time, and print the resulting\n"
                 "           configuration one 'name: value' line per field. When a check\n"
                 "           fails, its message goes to standard error and the status is 1.\n"
                 "\n"
                 "A settings file that cannot be read is never written over: --auto then says\n"
                 "so and the status is 1. When the accepted settings cannot be saved, both\n"
                 "forms say why on standard error and the status is 1.\n"
                 "\n"
                 "For testing, VEXA_FAKE_CLOCK=YYYY-MM-DDTHH:MM:SS,MINUTES_WEST,DST replaces the\n"
                 "computer's clock: local date and time, the standard zone in minutes west of\n"
                 "GMT (300 for Eastern) and 1 when daylight saving is in effect, e.g.\n"
                 "VEXA_FAKE_CLOCK=2026-12-22T10:00:00,300,0\n");
    return out == stdout ? 0 : 2;
}

// Reads the digits of `text` from `at` up to (not including) `end` as one number.
bool Field(std::string_view text, size_t at, size_t end, int& value) {
    if (end > text.size() || at >= end) return false;
    auto [p, ec] = std::from_chars(text.data() + at, text.data() + end, value);
    return ec == std::errc() && p == text.data() + end;
}

// 2026-12-22T10:00:00,300,0
bool ParseFakeClock(std::string_view text, ClockReading& r) {
    if (text.size() < 22 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != ',')
        return false;
    size_t comma = text.find(',', 20);
    if (comma == std::string_view::npos) return false;
    int dst = 0;
    if (!Field(text, 0, 4, r.year) || !Field(text, 5, 7, r.month) || !Field(text, 8, 10, r.day) ||
        !Field(text, 11, 13, r.hour) || !Field(text, 14, 16, r.minute) || !Field(text, 17, 19, r.second) ||
        !Field(text, 20, comma, r.standardMinutesWest) || !Field(text, comma + 1, text.size(), dst))
        return false;
    r.daylightSaving = dst != 0;
    return r.month >= 1 && r.month <= 12 && r.day >= 1 && r.day <= 31 && r.hour >= 0 && r.hour <= 23 &&
           r.minute >= 0 && r.minute <= 59 && r.second >= 0 && r.second <= 59 && (dst == 0 || dst == 1);
}

int RunAutoAccept() {
    static FixedClock fake{ClockReading{}};
    if (const char* text = std::getenv("VEXA_FAKE_CLOCK"); text && *text) {
        ClockReading reading;
        if (!ParseFakeClock(text, reading)) {
            std::fprintf(stderr, "vexa init: VEXA_FAKE_CLOCK is not YYYY-MM-DDTHH:MM:SS,MINUTES_WEST,DST\n");
            return 2;
        }
        fake.Set(reading);
        SetClock(&fake);
    }
    const InitSettings saved = LoadInitSettings();
    if (!saved.readError.empty()) {
        // Its defaults would only fail the first check, for the wrong reason.
        SetClock(nullptr);
        std::fprintf(stderr, "%s\n", saved.readError.c_str());
        return 1;
    }
    InitEntries entries = InitEntriesFromSettings(saved, Clock().Now());
    ReceiverConfig config;
    AcceptResult result = AcceptEntries(entries, config);
    SetClock(nullptr);
    if (!result.accepted) {
        std::fprintf(stderr, "%s\n", result.message.c_str());
        return 1;
    }
    std::fputs(DescribeConfig(config).c_str(), stdout);
    bool ok = std::fflush(stdout) == 0;
    if (!result.saveError.empty()) {
        std::fprintf(stderr, "%s\n", result.saveError.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}

int RunDialog(int argc, char** argv) {
#ifdef VEXA_WITH_DIALOGS
    return RunInitDialog(argc, argv);
#else
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "vexa init: the dialog is not built into this program; use 'vexa init --auto'\n");
    return 1;
#endif
}

}  // namespace

int RunInit(int argc, char** argv) {
    bool autoAccept = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--auto")) {
            autoAccept = true;
        } else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) {
            ++i;  // the dialog's picture for the documentation, drawn offscreen
        } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            return Help(stdout);
        } else {
            std::fprintf(stderr, "vexa init: unknown argument '%s'\n", argv[i]);
            return Help(stderr);
        }
    }
    return autoAccept ? RunAutoAccept() : RunDialog(argc, argv);
}

}  // namespace vexa::cli
