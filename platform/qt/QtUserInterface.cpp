/*
 * Shows message boxes and opens help pages through Qt. A message from the host's thread runs its
 * own modal box; one from another thread goes into posted_, and Wake signals the host's thread,
 * where ServeRequests gives each queued message a box. Closing that box marks the message closed
 * and forgets it in both posted_ and boxes_. Help goes to the desktop when a page and a display
 * exist, and to stderr otherwise.
 */
#include "platform/qt/QtUserInterface.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vexa {
namespace {

// How often a box run directly on the host's thread looks at its abandon flag.
constexpr auto kAbandonPoll = std::chrono::milliseconds(20);

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsPage(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload makes an unreadable path count as no page instead of throwing.
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

QtUserInterface::QtUserInterface(QObject* parent)
    : QObject(parent), hostThread_(std::this_thread::get_id()) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ >= 0) {
        wakeNotifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
        QObject::connect(wakeNotifier_, &QSocketNotifier::activated, this, [this] {
            uint64_t count = 0;
            // One read takes the whole count and resets it, so several wakes become one run.
            // Reading before serving matters: a wake that arrives during the run makes the
            // descriptor readable again.
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
            ServeRequests();
        });
    }
}

QtUserInterface::~QtUserInterface() {
    delete wakeNotifier_;
    if (wakeFd_ >= 0) ::close(wakeFd_);
    // Nobody is left to close what is still open: release every waiting caller.
    for (auto& [message, box] : boxes_) {
        // Disconnected first, so that no finished signal can erase from boxes_ while this loop
        // walks it.
        if (box) {
            box->disconnect(this);
            delete box.data();
        }
    }
    boxes_.clear();
    posted_.ReleaseAll();
}

QString QtUserInterface::MessageTitle() { return QStringLiteral("VEXA"); }

bool QtUserInterface::HasDisplay() {
    // The cast also fails for a null instance and for an application without a GUI.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
           platform != QLatin1String("minimalegl");
}

void QtUserInterface::Wake() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    } else {
        // Taken when eventfd failed in the constructor.
        QMetaObject::invokeMethod(this, [this] { ServeRequests(); }, Qt::QueuedConnection);
    }
}

void QtUserInterface::ShowMessage(std::string_view text, MessageIcon icon,
                                  const std::atomic<int32_t>* abandon) {
    if (IsAbandoned(abandon)) return;
    // Without an application there is no event loop to show a box.
    if (!QCoreApplication::instance()) {
        ConsoleUserInterface().ShowMessage(text, icon, abandon);
        return;
    }

    // The host's thread must not post and wait: it is the one that serves the queue, so it would
    // wait for itself.
    if (std::this_thread::get_id() == hostThread_) {
        QMessageBox box(BoxIcon(icon), MessageTitle(), Text(text), QMessageBox::Ok);
        QTimer poll;
        if (abandon) {
            QObject::connect(&poll, &QTimer::timeout, &box, [&box, abandon] {
                if (IsAbandoned(abandon)) box.done(QMessageBox::Ok);
            });
            poll.start(kAbandonPoll);
        }
        box.exec();
        return;
    }
    posted_.PostAndWait(text, icon, abandon, [this] { Wake(); });
}

void QtUserInterface::ServeRequests() {
    for (const std::shared_ptr<PostedMessages::Message>& message : posted_.Queued()) {
        auto shown = boxes_.find(message.get());
        if (IsAbandoned(&message->abandoned)) {
            // done() emits finished, whose handler forgets the message; with no box open, that has
            // to be done directly.
            if (shown != boxes_.end() && shown->second)
                shown->second->done(QMessageBox::Ok);  // forgets it on closing
            else
                Forget(message.get());
            continue;
        }
        if (shown != boxes_.end()) continue;
        // show() returns at once, unlike exec(), so several boxes can be open while the loop goes
        // on; the box therefore lives on the heap and deletes itself on closing.
        auto* box = new QMessageBox(BoxIcon(message->icon), MessageTitle(), Text(message->text), QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        boxes_[message.get()] = box;
        PostedMessages::Message* raw = message.get();
        QObject::connect(box, &QDialog::finished, this, [this, raw] {
            // raw owns nothing, so it is used before Forget takes the message out of the queue.
            raw->MarkClosed();
            Forget(raw);
        });
        box->show();
    }
}

void QtUserInterface::Forget(const PostedMessages::Message* message) {
    boxes_.erase(message);
    posted_.Forget(message);
}

std::filesystem::path QtUserInterface::HelpPage(uint32_t context) {
    const std::string name = std::to_string(context) + ".html";
    std::vector<std::filesystem::path> folders;
    if (const char* dir = std::getenv("VEXA_HELP_DIR"); dir && *dir) folders.emplace_back(dir);
#ifdef VEXA_INSTALLED_HELP_DIR
    folders.emplace_back(VEXA_INSTALLED_HELP_DIR);
#endif
#ifdef VEXA_SOURCE_HELP_DIR
    folders.emplace_back(VEXA_SOURCE_HELP_DIR);
#endif
    for (const std::filesystem::path& folder : folders)
        if (IsPage(folder / name)) return folder / name;
    return {};
}

// `file` only appears in the printed line; the page is found by `context` alone. A page that
// exists but cannot be opened is printed with its path.
void QtUserInterface::ShowHelp(std::string_view file, uint32_t context) {
    const std::filesystem::path page = HelpPage(context);
    if (!page.empty() && HasDisplay() &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string()))))
        return;
    std::fprintf(stderr, "vexa: help requested: %.*s, topic %u%s%s\n", static_cast<int>(file.size()),
                 file.data(), context, page.empty() ? " (no help page found)" : " at ",
                 page.empty() ? "" : page.c_str());
}

}  // namespace vexa
