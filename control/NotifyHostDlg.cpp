#include "control/NotifyHostDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "platform/UserInterface.h"
#include "ui/TemplateDialog.h"

namespace vexa {
namespace {

constexpr const char* kHelpFile = "ZEB4.hlp";
constexpr uint32_t kNoReceiverContext = 60001;
constexpr uint32_t kNoPositionContext = 60002;

// A notification box whose Help button asks its owner for help and leaves the
// box open, as a help button of a message box does; only OK closes it.
class NotificationBox final : public QMessageBox {
public:
    NotificationBox(CNotifyHostDlg* owner, const QString& text)
        : QMessageBox(QMessageBox::Warning, QString::fromLatin1(CNotifyHostDlg::kCaption), text,
                      QMessageBox::Ok | QMessageBox::Help, owner),
          owner_(owner) {
        setTextFormat(Qt::PlainText);
        setDefaultButton(QMessageBox::Ok);
        setEscapeButton(QMessageBox::Ok);
        // A message box closes on any of its buttons; this one answers its owner
        // instead, by mouse and keyboard alike.
        QAbstractButton* help = button(QMessageBox::Help);
        QObject::disconnect(help, &QAbstractButton::clicked, nullptr, nullptr);
        connect(help, &QAbstractButton::clicked, owner, &CNotifyHostDlg::OnHelpInfo);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_F1) {
            owner_->OnHelpInfo();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

private:
    CNotifyHostDlg* owner_;
};

}  // namespace

CNotifyHostDlg::CNotifyHostDlg(int16_t kind, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint), helpKind(kind) {
    // Template 205: a transparent pop-up of 21 x 10 units without a caption.
    // Never shown: it only owns the box.
    setAttribute(Qt::WA_TranslucentBackground);
    QFont hostFont = QApplication::font();
    hostFont.setPointSize(kTemplatePointSize);
    setFont(hostFont);
    setFixedSize(DialogUnits(hostFont).Map(0, 0, kTemplateWidth, kTemplateHeight).size());
}

uint32_t CNotifyHostDlg::HelpContext() const {
    return helpKind == kNoPositionKind ? kNoPositionContext : kNoReceiverContext;
}

bool CNotifyHostDlg::OnHelpInfo() {
    UserInterface().ShowHelp(kHelpFile, HelpContext());
    return true;
}

void CNotifyHostDlg::Notify(int16_t kind, const QString& text) {
    auto host = std::make_unique<CNotifyHostDlg>(kind);
    // Owned by the host, so destroying the host takes the box with it.
    auto* box = new NotificationBox(host.get(), text);
    box->exec();
    host->done(0);
}

}  // namespace vexa
