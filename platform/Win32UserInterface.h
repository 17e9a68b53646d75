#pragma once
// Message boxes and help on Windows, the counterpart of the Qt ones: MessageBox
// with a Help button, help pages opened in the browser with ShellExecute.
// Windows build only; the header needs no <windows.h> (window handles are
// passed as void*).
//
// Construct it on the host's thread (the one that runs the message loop) and
// install it with SetUserInterface before any worker starts. A message from
// the host's thread runs a modal box there, owned by the thread's active
// window; one from any other thread is posted to a hidden window of the host's
// thread and the caller waits until the box is closed or its abandon flag is
// raised, so a host that waits for the worker is never stuck behind an open box.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PostedMessages.h"
#include "platform/UserInterface.h"

namespace vexa {

class Win32UserInterface final : public IUserInterface {
public:
    // The caption of every box, and the topic a box without an owner opens on
    // Help: the control's own (context 0 of "vexa32.hlp").
    static constexpr const char* kMessageTitle = "VEXA";
    static constexpr const char* kHelpFile = "vexa32.hlp";
    static constexpr uint32_t kMessageHelpContext = 0;

    Win32UserInterface();
    ~Win32UserInterface() override;
    Win32UserInterface(const Win32UserInterface&) = delete;
    Win32UserInterface& operator=(const Win32UserInterface&) = delete;

    void ShowMessage(std::string_view text, MessageIcon icon,
                     const std::atomic<int32_t>* abandon) override;
    void ShowHelp(std::string_view file, uint32_t context) override;

    // Where help page <context>.html is: $VEXA_HELP_DIR, else the "help" folder
    // beside the module that holds this code. Empty when neither has it.
    static std::filesystem::path HelpPage(uint32_t context);

private:
    // Host thread: shows the posted boxes and forgets the abandoned ones.
    void ServeRequests();
    void Wake();

    uint32_t hostThread_ = 0;
    void* window_ = nullptr;  // message-only window of the host's thread
    PostedMessages posted_;
};

// A modal box of the host's thread: `text` with `caption` in the style of
// MessageBox (MB_HELP included), owned by `owner` (a window handle, or null).
// Help goes to the owner as WM_HELP; without one it opens `helpContext` of
// `helpFile` through the process's user interface. The box is taken down as
// soon as `*abandon` becomes non-zero (abandon may be null), and closed by
// CloseModalWindows like any other modal window. Returns the button pressed
// (IDOK when taken down), 0 when the box could not be shown.
int RunMessageBox(void* owner, std::string_view text, std::string_view caption, unsigned style,
                  const char* helpFile, uint32_t helpContext, const std::atomic<int32_t>* abandon);

// The modal windows of the calling thread, the topmost last, so that they can
// be ended from outside their loops: each dialog registers itself for as long
// as it runs, with the result it ends with when closed from outside.
class ModalWindowScope {
public:
    ModalWindowScope(void* window, intptr_t closeResult);
    ~ModalWindowScope();
    ModalWindowScope(const ModalWindowScope&) = delete;
    ModalWindowScope& operator=(const ModalWindowScope&) = delete;

private:
    void* window_;
};

// Ends every modal window of the calling thread, the topmost first, each with
// its close result; false when none was open.
bool CloseModalWindows();

}  // namespace vexa
