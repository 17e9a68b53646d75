/*
 * Reads the init command's options, settles the display, makes sure a widget application exists,
 * and then either saves a picture of the dialog or runs it modally. The platform has to be chosen
 * before the application is built, and the application before the dialog. Bad options give status
 * 2, a failed setup or picture 1; a modal run leaves the status to FinishInitCommand.
 */
#include "ui/InitDialogMain.h"

#include <QApplication>
#include <QPixmap>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/UserInterface.h"
#include "platform/qt/QtUserInterface.h"
#include "ui/InitDlg.h"

namespace vexa {
namespace {

int Screenshot(const char* file) {
    CInitDlg dialog(false);
    dialog.show();
    QApplication::processEvents();
    const QPixmap picture = dialog.grab();
    // Closing through reject() reaches done(), which stops the clock the opening may have started.
    dialog.reject();
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "vexa init: cannot write %s\n", file);
        return 1;
    }
    return 0;
}

}  // namespace

int RunInitDialog(int argc, char** argv) {
    const char* screenshot = nullptr;
    for (int i = 0; i < argc; ++i) {
        // A trailing --screenshot with no file name falls through to the unknown-option branch.
        if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::fprintf(stderr, "vexa init: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }

    if (!DisplayConfigured()) {
        // A picture needs no screen.
        if (!screenshot) {
            std::fprintf(stderr,
                         "vexa init: no display; 'vexa init --auto' accepts the saved settings "
                         "without one\n");
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    // QApplication keeps references to these, so they are declared before it and destroyed after
    // it.
    int qtArgc = 1;
    char program[] = "vexa";
    char* qtArgv[] = {program, nullptr};
    // Run from the dialogs' library, the dialog shares the host's application.
    std::optional<QApplication> ownApplication;
    if (!QCoreApplication::instance()) {
        ownApplication.emplace(qtArgc, qtArgv);
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "vexa init: the host has no widgets to show the dialog with\n");
        return 1;
    }
    InstalledQtUserInterface ui;

    if (screenshot) return Screenshot(screenshot);

    CInitDlg dialog(false);
    return dialog.FinishInitCommand(dialog.exec() == QDialog::Accepted);
}

}  // namespace vexa
