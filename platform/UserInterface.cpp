/*
 * Keeps the process-wide pointer to the current user interface and supplies the console one it
 * starts with. The pointer is atomic, so a worker may read it while the host sets it, but it owns
 * nothing: an installed object must outlive its use. Whether a display exists is asked of the
 * system separately and does not change the pointer.
 */
#include "platform/UserInterface.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace vexa {
namespace {
ConsoleUserInterface g_console;
std::atomic<IUserInterface*> g_current{&g_console};
}  // namespace

void ConsoleUserInterface::ShowMessage(std::string_view text, MessageIcon,
                                       const std::atomic<int32_t>*) {
    std::fprintf(stderr, "vexa: %.*s\n", static_cast<int>(text.size()), text.data());
}

void ConsoleUserInterface::ShowHelp(std::string_view file, uint32_t context) {
    std::fprintf(stderr, "vexa: help requested: %.*s, topic %u\n", static_cast<int>(file.size()),
                 file.data(), context);
}

IUserInterface& UserInterface() { return *g_current.load(); }

void SetUserInterface(IUserInterface* ui) { g_current.store(ui ? ui : &g_console); }

#ifdef _WIN32
// A service's window station is invisible: nothing it shows reaches a user.
bool DisplayConfigured() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    return station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
           (flags.dwFlags & WSF_VISIBLE);
}
#else
// A variable that is set but empty counts as unset.
bool DisplayConfigured() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}
#endif

}  // namespace vexa
