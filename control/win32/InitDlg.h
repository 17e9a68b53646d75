#pragma once
// "Initialize GPS" on Windows: template 201 from the image's resources, run
// modally, with the same opening steps, rules and check on OK as the Qt
// dialog (settings/InitOpening.h, settings/EntryCheck.h). Host thread only.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/PrivateProfile.h"
#include "platform/Win32UserInterface.h"
#include "receiver/ReceiverConfig.h"
#include "settings/EntryCheck.h"
#include "ui/InitTemplate.h"

namespace vexa::win32 {

class CInitDlg : public InitDlgIds {
public:
    static constexpr uint32_t kHelpContext = 131273;  // template 201 + 131072
    static constexpr UINT_PTR kClockTimer = 1;

    CInitDlg(HINSTANCE resources, bool autoAccept, std::filesystem::path settingsFile = profile::SettingsPath());
    CInitDlg(const CInitDlg&) = delete;
    CInitDlg& operator=(const CInitDlg&) = delete;

    // IDOK when the entries were accepted (in auto-accept mode possibly before
    // the dialog was ever shown), IDCANCEL when not, -1 when the dialog could
    // not be created.
    INT_PTR DoModal(HWND parent = nullptr);

    // The accepted record; valid after DoModal returned IDOK.
    const ReceiverConfig* GetConfig() const { return &config; }
    // Empty, or why the accepted settings were not all saved.
    const std::string& SaveError() const { return saveError_; }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void OnInitDialog();
    void TransferOut();
    bool TransferIn(bool prompt);
    InitEntries CurrentEntries();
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
    void End(INT_PTR result);

    HINSTANCE resources_;
    std::filesystem::path settingsFile_;
    HWND window_ = nullptr;
    std::optional<ModalWindowScope> modal_;

    bool daylightSaving = false;
    std::string startLatitude;
    std::string startLongitude;
    std::string initTime;
    bool useSystemTime = false;
    std::string initDate;
    std::string lineSettings;
    int portChoice = -1;
    double offsetHours = 0.0;
    // The offset field holds text that is no number; it stays as typed until
    // a handler assigns a new offset.
    bool offsetTextInvalid_ = false;

    UINT_PTR clockTimerId = 0;
    std::optional<int> clockZone_;
    ReceiverConfig config{};
    bool autoAccept;
    std::string saveError_;
};

}  // namespace vexa::win32
