// vexa-control-icon FILE [SIZE]: writes the control's icon as a PNG file.
#include <QGuiApplication>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "control/AboutDlg.h"

// The command line is checked in full before Qt starts, so a bad one costs no application object.
// The exit code tells the failures apart: 2 for a wrong command line, 1 for an icon that could not
// be written.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vexa-control-icon FILE [SIZE]\n");
        return 2;
    }
    int size = 32;
    if (argc == 3) {
        // from_chars stops at the first character it cannot use, so "32px" parses as 32 with end
        // on the "p" and fails the test for the terminating zero. Text that starts with no number,
        // or with one beyond int, sets ec.
        auto [end, ec] = std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), size);
        if (ec != std::errc() || *end != '\0' || size < 8 || size > 1024) {
            std::fprintf(stderr, "vexa-control-icon: SIZE is a number from 8 to 1024\n");
            return 2;
        }
    }
    // Drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!vexa::ControlIcon(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "vexa-control-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
