#pragma once
// The Initialize GPS dialog's behaviour without its widgets: the values it
// exchanges with its controls, the opening steps, the handlers of its lists,
// its clock box and its clock timer, and OK. A face derives from it, reaches
// its controls through the operations it overrides, and calls the steps from
// its messages: the Qt dialog and the Win32 one behave alike because they run
// this one copy. Host thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PrivateProfile.h"
#include "receiver/ReceiverConfig.h"
#include "settings/EntryCheck.h"
#include "settings/InitDialogIds.h"

namespace vexa {

class CInitDlgLogic : public InitDlgIds {
public:
    static constexpr unsigned kHelpContext = 131273;  // template 201 + 131072
    static constexpr const char* kHelpFile = "vexa32.hlp";

    CInitDlgLogic(bool autoAccept, std::filesystem::path settingsFile);
    virtual ~CInitDlgLogic() = default;
    CInitDlgLogic(const CInitDlgLogic&) = delete;
    CInitDlgLogic& operator=(const CInitDlgLogic&) = delete;

    // The accepted record; valid once OK has accepted, until the dialog is
    // destroyed.
    const ReceiverConfig* GetConfig() const { return &config; }
    // Empty, or why the accepted settings were not all saved ("cannot save
    // PATH: REASON"). The dialog itself does not report it; its caller may.
    const std::string& SaveError() const { return saveError_; }
    // The entries as they stand in the controls (without prompting for a bad
    // offset, which then keeps its last valid value).
    InitEntries CurrentEntries();
    int ClockTimerId() const { return clockTimerId; }

    // What `vexa init` says once the dialog has closed, and its exit status:
    // the accepted configuration on standard output (0); that nothing was
    // saved, or why not all was, on standard error (1).
    int FinishInitCommand(bool accepted) const;

protected:
    // The face's controls, by template id.
    // A field's text, control characters as spaces.
    virtual std::string ControlText(int id) = 0;
    // Leaves a field that already shows `text` alone (its caret and selection).
    virtual void SetControlText(int id, const std::string& text) = 0;
    virtual bool ControlChecked(int id) = 0;
    virtual void SetControlChecked(int id, bool checked) = 0;
    // A list's selected index, -1 for none.
    virtual int ListSelection(int id) = 0;
    // Selects `index`; one outside the list selects nothing.
    virtual void SelectInList(int id, int index) = 0;
    virtual void AddListEntry(int id, std::string_view text) = 0;
    virtual void EnableControl(int id, bool enabled) = 0;
    // Puts the focus into a field with its text selected.
    virtual void FocusControl(int id) = 0;
    // A one-second timer of the dialog: its id, 0 when none could be made.
    virtual int StartClockTimer() = 0;
    virtual void StopClockTimer(int timerId) = 0;
    // Closes the dialog with OK.
    virtual void AcceptDialog() = 0;

    // The steps, for the face to call. OnInitDialog expects the port list
    // filled; the face adds its tool tips after it.
    void OnInitDialog();
    void OnSelChangeState();
    void OnUseSystemTime();
    void OnTimer();
    void OnSelChangeDevice();
    void OnSelChangeZone();
    void OnOK();
    void StopClock();

private:
    // Members to controls (out) and controls to members (in). Transfer in
    // returns false when the offset field holds no number; with `prompt` it
    // then says so and puts the focus there.
    void TransferOut();
    bool TransferIn(bool prompt);
    void FillFromComputerClock();
    void UpdateControlStates();
    void StartClock();
    void SetOffset(double hours);

    std::filesystem::path settingsFile_;

    bool daylightSaving = false;
    std::string startLatitude;
    std::string startLongitude;
    std::string initTime;
    bool useSystemTime = false;
    std::string initDate;
    std::string lineSettings;
    int portChoice = -1;
    double offsetHours = 0.0;
    // The offset field holds text that is no number; it is left as typed
    // until a handler assigns a new offset.
    bool offsetTextInvalid_ = false;

    int clockTimerId = 0;
    // The computer's standard zone (minutes west) whose offset the field last
    // took from the clock; none until the clock is followed.
    std::optional<int> clockZone_;
    ReceiverConfig config{};
    bool autoAccept;
    std::string saveError_;
};

}  // namespace vexa
