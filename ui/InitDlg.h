#pragma once
// The "Initialize GPS" dialog: device, port, line settings, starting location,
// date, time and zone. It opens from the settings file and the computer's clock
// (vexa::Clock()), and on OK hands the entries to AcceptEntries, which checks
// them, fills the configuration and saves them. Its behaviour is the one every
// face shares (settings/InitDialogLogic.h). Host thread only.
//
// Laid out from its dialog template (ui/TemplateDialog.h).

#include <QDialog>
#include <QString>

#include <filesystem>
#include <string>

#include "platform/PrivateProfile.h"
#include "receiver/ReceiverConfig.h"
#include "settings/EntryCheck.h"
#include "settings/InitDialogLogic.h"
#include "ui/InitTemplate.h"
#include "ui/TemplateDialog.h"

class QWidget;

namespace vexa {

class CInitDlg : public CTemplateDialog, public CInitDlgLogic {
    Q_OBJECT

public:
    explicit CInitDlg(bool autoAccept, QWidget* parent = nullptr,
                      std::filesystem::path settingsFile = profile::SettingsPath());
    ~CInitDlg() override;

    // Runs the opening first; in auto-accept mode with settings that pass, returns
    // Accepted without ever showing the dialog.
    int exec() override;
    void setVisible(bool visible) override;
    void done(int result) override;

    // Whether the opening closed the dialog (auto-accept passed).
    bool ClosedWhileOpening() const { return closedWhileOpening_; }

    static QString ToolTipFor(int controlId);

protected:
    void timerEvent(QTimerEvent* event) override;
    bool OnHelpInfo() override;

private:
    void BindControls();
    void EnsureOpened();

    std::string ControlText(int id) override;
    void SetControlText(int id, const std::string& text) override;
    bool ControlChecked(int id) override;
    void SetControlChecked(int id, bool checked) override;
    int ListSelection(int id) override;
    void SelectInList(int id, int index) override;
    void AddListEntry(int id, std::string_view text) override;
    void EnableControl(int id, bool enabled) override;
    void FocusControl(int id) override;
    int StartClockTimer() override;
    void StopClockTimer(int timerId) override;
    void AcceptDialog() override;

    bool opened_ = false;
    bool opening_ = false;
    bool closedWhileOpening_ = false;
};

}  // namespace vexa
