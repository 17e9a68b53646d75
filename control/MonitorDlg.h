#pragma once
// "Monitor GPS Connection": shows once a second what the receiver record holds.
// A test and diagnosis aid; it changes nothing in the record. exec() returns 1
// for "Continue", Escape and the close box, 2 for "Stop". Host thread only; the
// worker may write the record meanwhile, so each refresh copies it under its
// lock and formats outside.

#include <QString>

#include <cstdint>

#include "control/DialogTemplates.h"
#include "ui/TemplateDialog.h"

namespace vexa {

class CGpsReceiver;

class CMonitorDlg : public CTemplateDialog, public MonitorDlgIds {
    Q_OBJECT

public:
    static constexpr int kResultContinue = 1;
    static constexpr int kResultStop = 2;
    static constexpr uint32_t kHelpContext = 131276;  // template 204 + 131072
    static constexpr int kUpdateIntervalMs = 1000;

    // `receiver` is not owned and must outlive the dialog.
    explicit CMonitorDlg(CGpsReceiver* receiver, QWidget* parent = nullptr);
    ~CMonitorDlg() override;

    void setVisible(bool visible) override;
    void done(int result) override;
    void reject() override;  // Escape, the close box and button 2: "Continue"

    // One refresh from the record, as the one-second timer does it.
    void OnTimer();

    // The identifier of the refresh timer, 0 while none runs.
    int UpdateTimerId() const { return updateTimerId; }

    // The display form of a latitude or longitude: the sign and whole degrees,
    // then the minutes to four decimals: 42.5 -> "42° 30.0000'", -0.5 ->
    // "-0° 30.0000'". Minutes that round to 60 carry: 42.99999999 -> "43°
    // 0.0000'".
    static QString FormatDegrees(double degrees);
    // The status line for status 0 to 3; empty for any other value.
    static QString StatusText(int32_t status);

protected:
    void timerEvent(QTimerEvent* event) override;
    bool OnHelpInfo() override;

private:
    void OnInitDialog();
    void OnStop();
    void StopTimer();
    void TransferOut();

    CGpsReceiver* receiver;
    int updateTimerId = 0;
    bool opened_ = false;

    QString dateValue;
    QString elevationValue;
    QString headingValue;
    QString latitudeValue;
    QString longitudeValue;
    QString speedValue;
    QString statusText;
    QString timeValue;
    QString channelCounts;
};

}  // namespace vexa
