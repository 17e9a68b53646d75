#pragma once
// What the system shows the user outside its dialogs: message boxes and help.
// Widgets live on the host's thread only, so an implementation called from the
// worker thread posts the message there and waits. A headless host prints.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace vexa {

enum class MessageIcon { None, Information, Warning, Error };

class IUserInterface {
public:
    virtual ~IUserInterface() = default;
    // Shows `text` with an OK button and returns when the user has closed it, or
    // as soon as `*abandon` becomes non-zero (the box is then taken down). May be
    // called from any thread; `abandon` may be null.
    virtual void ShowMessage(std::string_view text, MessageIcon icon,
                             const std::atomic<int32_t>* abandon) = 0;
    // Opens help topic `context` of help file `file` (for example "vexa32.hlp").
    virtual void ShowHelp(std::string_view file, uint32_t context) = 0;
};

// Prints messages and help requests to standard error and returns at once.
class ConsoleUserInterface final : public IUserInterface {
public:
    void ShowMessage(std::string_view text, MessageIcon icon,
                     const std::atomic<int32_t>* abandon) override;
    void ShowHelp(std::string_view file, uint32_t context) override;
};

// Whether windows can be shown: on POSIX, the environment names a display
// (DISPLAY, WAYLAND_DISPLAY) or a Qt platform (QT_QPA_PLATFORM, offscreen
// included); on Windows, the process's window station is a visible one (not
// a service's). A host without one shows none, and loads none.
bool DisplayConfigured();

// The process's user interface; a console one until a host installs its own.
// The host installs it before it starts a worker and keeps it alive meanwhile.
IUserInterface& UserInterface();
void SetUserInterface(IUserInterface* ui);  // null restores the console one

}  // namespace vexa
