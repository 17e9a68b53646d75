#pragma once
// "Initialize GPS" on Windows: template 201 from the image's resources, run
// modally, with the behaviour every face shares (settings/InitDialogLogic.h).
// Host thread only.

#include <windows.h>

#include <filesystem>
#include <optional>

#include "platform/PrivateProfile.h"
#include "platform/Win32UserInterface.h"
#include "settings/InitDialogLogic.h"

namespace vexa::win32 {

class CInitDlg final : public CInitDlgLogic {
public:
    static constexpr UINT_PTR kClockTimer = 1;

    CInitDlg(HINSTANCE resources, bool autoAccept, std::filesystem::path settingsFile = profile::SettingsPath());

    // IDOK when the entries were accepted (in auto-accept mode possibly before
    // the dialog was ever shown), IDCANCEL when not, -1 when the dialog could
    // not be created.
    INT_PTR DoModal(HWND parent = nullptr);

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void End(INT_PTR result);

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

    HINSTANCE resources_;
    HWND window_ = nullptr;
    std::optional<ModalWindowScope> modal_;
};

}  // namespace vexa::win32
