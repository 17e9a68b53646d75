#include "platform/qt/QtUserInterface.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace vexa {
namespace {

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

bool IsAbandoned(const std::atomic<int32_t>* abandon) {
    return abandon && abandon->load(std::memory_order_acquire) != 0;
}

bool IsPage(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

// One message posted from a worker. `closed` and `abandoned` are shared with
// the waiting thread under `lock`; `box` is touched on the host's thread only.
struct QtUserInterface::Request {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    bool abandoned = false;
    QPointer<QMessageBox> box;

    void MarkClosed() {
        {
            std::lock_guard<std::mutex> guard(lock);
            closed = true;
        }
        changed.notify_all();
    }
};

QtUserInterface::QtUserInterface(QObject* parent) : QObject(parent) {}

QtUserInterface::~QtUserInterface() {
    // Nobody is left to close what is still open: release every waiting caller.
    std::vector<std::weak_ptr<Request>> pending;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pending.swap(pending_);
    }
    for (const std::weak_ptr<Request>& weak : pending) {
        if (std::shared_ptr<Request> request = weak.lock()) {
            if (request->box) delete request->box.data();
            request->MarkClosed();
        }
    }
}

QString QtUserInterface::MessageTitle() { return QStringLiteral("VEXA"); }

bool QtUserInterface::HasDisplay() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
           platform != QLatin1String("minimalegl");
}

void QtUserInterface::ShowMessage(std::string_view text, MessageIcon icon,
                                  const std::atomic<int32_t>* abandon) {
    if (IsAbandoned(abandon)) return;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ConsoleUserInterface().ShowMessage(text, icon, abandon);
        return;
    }

    if (QThread::currentThread() == thread()) {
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

    auto request = std::make_shared<Request>();
    request->text = Text(text);
    request->icon = BoxIcon(icon);
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::erase_if(pending_, [](const std::weak_ptr<Request>& weak) { return weak.expired(); });
        pending_.push_back(request);
    }
    QMetaObject::invokeMethod(this, [this, request] { ShowOnHostThread(request); },
                              Qt::QueuedConnection);

    std::unique_lock<std::mutex> guard(request->lock);
    while (!request->closed) {
        if (IsAbandoned(abandon)) {
            request->abandoned = true;
            guard.unlock();
            // Taken down whenever the host's thread next runs its events; the
            // caller does not wait for that.
            QMetaObject::invokeMethod(
                this, [request] {
                    if (request->box) request->box->done(QMessageBox::Ok);
                },
                Qt::QueuedConnection);
            return;
        }
        request->changed.wait_for(guard, kAbandonPoll);
    }
}

void QtUserInterface::ShowOnHostThread(const std::shared_ptr<Request>& request) {
    {
        std::lock_guard<std::mutex> guard(request->lock);
        if (request->abandoned || request->closed) return;
    }
    auto* box = new QMessageBox(request->icon, MessageTitle(), request->text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    request->box = box;
    QObject::connect(box, &QDialog::finished, this, [request] { request->MarkClosed(); });
    QObject::connect(box, &QObject::destroyed, this, [request] { request->MarkClosed(); });
    box->show();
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
