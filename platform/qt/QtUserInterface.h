#pragma once
// Message boxes and help for Qt hosts. Construct it on the host's thread (the
// thread that runs the event loop) and install it with SetUserInterface before
// any worker starts; keep it alive while workers may call it.
//
// A message from the host's thread runs a modal box there. A message from any
// other thread is posted to the host's thread, and the caller waits until the
// user closes the box or its abandon flag is raised; in the latter case the
// caller returns at once and the box is taken down by the host's thread, so a
// host that waits for the worker can never be stuck behind an open box.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/PostedMessages.h"
#include "platform/UserInterface.h"

class QSocketNotifier;

namespace vexa {

class QtUserInterface final : public QObject, public IUserInterface {
    Q_OBJECT

public:
    explicit QtUserInterface(QObject* parent = nullptr);
    ~QtUserInterface() override;

    void ShowMessage(std::string_view text, MessageIcon icon,
                     const std::atomic<int32_t>* abandon) override;
    void ShowHelp(std::string_view file, uint32_t context) override;

    // Where the help pages are: $VEXA_HELP_DIR, else the installed
    // <prefix>/share/vexa/help, else the source tree's docs/help; the first that
    // holds the page for `context` (<context>.html). Empty when none does.
    static std::filesystem::path HelpPage(uint32_t context);

    // Whether widgets can be shown to a user (not the offscreen or minimal
    // platform, and a GUI application exists).
    static bool HasDisplay();

    // The title of every box.
    static QString MessageTitle();

private:
    // Runs on the host's thread whenever a worker has posted or abandoned a
    // message: shows new boxes and takes down abandoned ones.
    void ServeRequests();
    void Forget(const PostedMessages::Message* message);
    // Wakes the host's thread from a worker. A worker calls no Qt code at all:
    // it writes to an eventfd that a socket notifier of the host's thread reads.
    void Wake();

    std::thread::id hostThread_;
    int wakeFd_ = -1;
    QSocketNotifier* wakeNotifier_ = nullptr;

    PostedMessages posted_;
    // The box of each shown message; the host's thread only.
    std::map<const PostedMessages::Message*, QPointer<QMessageBox>> boxes_;
};

// Qt's message boxes as the process's user interface for as long as a dialog
// runs; the one installed before comes back afterwards, so that runs may nest.
// Host thread only, with an application.
class InstalledQtUserInterface {
public:
    InstalledQtUserInterface() : previous_(&UserInterface()) { SetUserInterface(&ui_); }
    ~InstalledQtUserInterface() { SetUserInterface(previous_); }
    InstalledQtUserInterface(const InstalledQtUserInterface&) = delete;
    InstalledQtUserInterface& operator=(const InstalledQtUserInterface&) = delete;

private:
    IUserInterface* previous_;
    QtUserInterface ui_;
};

}  // namespace vexa
