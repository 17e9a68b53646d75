#pragma once
// The "Initialize GPS" dialog: device, port, line settings, starting location,
// date, time and zone. It opens from the settings file and the computer's clock
// (vexa::Clock()), and on OK hands the entries to AcceptEntries, which checks
// them, fills the configuration and saves them. Host thread only.
//
// Laid out from its dialog template (ui/TemplateDialog.h).

#include <QDialog>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/PrivateProfile.h"
#include "receiver/ReceiverConfig.h"
#include "settings/EntryCheck.h"
#include "ui/InitTemplate.h"
#include "ui/TemplateDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace vexa {

class CInitDlg : public CTemplateDialog, public InitDlgIds {
    Q_OBJECT

public:
    static constexpr unsigned kHelpContext = 131273;  // template 201 + 131072

    explicit CInitDlg(bool autoAccept, QWidget* parent = nullptr,
                      std::filesystem::path settingsFile = profile::SettingsPath());
    ~CInitDlg() override;

    // Runs the opening first; in auto-accept mode with settings that pass, returns
    // Accepted without ever showing the dialog.
    int exec() override;
    void setVisible(bool visible) override;
    void done(int result) override;

    // The accepted record; valid after exec() returned Accepted, until the dialog
    // is destroyed.
    const ReceiverConfig* GetConfig() const { return &config; }

    // The entries as they stand in the controls (without prompting for a bad
    // offset, which then keeps its last valid value).
    InitEntries CurrentEntries();

    // Empty, or why the accepted settings were not all saved ("cannot save PATH:
    // REASON"). The dialog itself does not report it; its caller may.
    const std::string& SaveError() const { return saveError_; }

    // Whether the opening closed the dialog (auto-accept passed).
    bool ClosedWhileOpening() const { return closedWhileOpening_; }
    int ClockTimerId() const { return clockTimerId; }

    static QString ToolTipFor(int controlId);

protected:
    void timerEvent(QTimerEvent* event) override;
    bool OnHelpInfo() override;

private:
    void BindControls();
    void OnInitDialog();
    void EnsureOpened();

    // Members to controls (out) and controls to members (in). Transfer in returns
    // false when the offset field holds no number; with `prompt` it then says so
    // and puts the focus there.
    void TransferOut();
    bool TransferIn(bool prompt);

    void FillFromComputerClock();
    void UpdateControlStates();
    void StartClock();
    void StopClock();
    void SetOffset(double hours);

    void OnSelChangeState();
    void OnUseSystemTime();
    void OnTimer();
    void OnSelChangeDevice();
    void OnSelChangeZone();
    void OnOK();

    std::filesystem::path settingsFile_;

    // Controls.
    QComboBox* deviceList = nullptr;
    QComboBox* portList_ = nullptr;
    QComboBox* locationList = nullptr;
    QComboBox* zoneList = nullptr;
    QLabel* dateLabel = nullptr;
    QLabel* zoneLabel = nullptr;
    QLabel* timeLabel = nullptr;
    QLabel* longitudeLabel = nullptr;
    QLabel* latitudeLabel = nullptr;
    QLabel* offsetLabel_ = nullptr;
    QLabel* hoursLabel_ = nullptr;
    QCheckBox* daylightSavingBox_ = nullptr;
    QCheckBox* useSystemTimeBox_ = nullptr;
    QLineEdit* latitudeEdit_ = nullptr;
    QLineEdit* longitudeEdit_ = nullptr;
    QLineEdit* timeEdit_ = nullptr;
    QLineEdit* dateEdit_ = nullptr;
    QLineEdit* settingsEdit_ = nullptr;
    QLineEdit* offsetEdit_ = nullptr;

    // Values exchanged with the controls.
    bool daylightSaving = false;
    std::string startLatitude;
    std::string startLongitude;
    std::string initTime;
    bool useSystemTime = false;
    std::string initDate;
    std::string lineSettings;
    int portChoice = -1;
    double offsetHours = 0.0;
    // The offset field holds text that is no number; it is left as typed until a
    // handler assigns a new offset.
    bool offsetTextInvalid_ = false;

    int clockTimerId = 0;
    // The computer's standard zone (minutes west) whose offset the field last
    // took from the clock; none until the clock is followed.
    std::optional<int> clockZone_;
    ReceiverConfig config{};
    bool autoAccept;
    std::string saveError_;

    bool opened_ = false;
    bool opening_ = false;
    bool closedWhileOpening_ = false;
};

}  // namespace vexa
