/*
 * Shows message boxes and help pages on Windows. A message from the host's thread opens its box
 * directly; one from another thread is queued, and a wake-up posted to a hidden window makes the
 * host's thread show it. The object must therefore be created on the thread that runs the message
 * loop. While a box is open, thread-local lists record it, so that a timer can end it when its
 * message is abandoned and CloseModalWindows can end it together with other registered dialogs.
 */
#include "platform/Win32UserInterface.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <system_error>

#include "platform/Process.h"
#include "platform/WideText.h"

namespace vexa {
namespace {

constexpr UINT kAbandonPollMs = 20;
constexpr UINT kServeMessage = WM_APP + 1;
constexpr const wchar_t* kWindowClass = L"VexaUserInterfaceWindow";

// Finds the module by the address of a function inside it, so that code built into a DLL gets the
// DLL and not the program that loaded it. The reference count is left alone, so the handle must
// not be freed.
HINSTANCE OwnModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnModule), &module);
    return module;
}

UINT IconStyle(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information: return MB_ICONINFORMATION;
    case MessageIcon::Warning: return MB_ICONWARNING;
    case MessageIcon::Error: return MB_ICONERROR;
    case MessageIcon::None: break;
    }
    return 0;
}

// --- Modal windows of this thread, the topmost last.

struct ModalEntry {
    HWND window;
    intptr_t closeResult;
};
// One list for each thread, as a dialog belongs to the thread that runs its loop. `closeResult` is
// what the dialog returns when CloseModalWindows ends it.
thread_local std::vector<ModalEntry> t_modal;

void PushModal(HWND window, intptr_t closeResult) { t_modal.push_back({window, closeResult}); }

// Searches from the top, so that of two entries for one window the inner goes first. A window that
// is not listed is ignored.
void PopModal(HWND window) {
    for (auto it = t_modal.end(); it != t_modal.begin();) {
        --it;
        if (it->window == window) {
            t_modal.erase(it);
            return;
        }
    }
}

// --- Message boxes.

// One box being shown on this thread: the boxes nest, the innermost last.
struct BoxRun {
    HWND box = nullptr;
    const std::atomic<int32_t>* abandon = nullptr;
    UINT_PTR timer = 0;
    const char* helpFile = nullptr;
    uint32_t helpContext = 0;
};
// The pointers lead to BoxRun objects on the stack of RunMessageBox, which must take its own out
// before it returns.
thread_local std::vector<BoxRun*> t_boxes;
// The run whose window CatchBox is still waiting for; null when no box is being created.
thread_local BoxRun* t_creating = nullptr;
thread_local HHOOK t_hook = nullptr;

// A box's Help button and F1 ask for help (WM_HELP), which goes to the box's
// owner, or to its callback when it has none. Wine's boxes leave the button
// without effect and pass F1 on to the owner twice (their handler and then
// the default one), so the box's help is served here: once, the same way on
// both.
constexpr const wchar_t* kBoxProcProperty = L"VexaBoxProc";

void CALLBACK BoxHelp(LPHELPINFO);

// Stands in front of the box's own window procedure, which it finds in a window property. Help
// requests end here and are not passed on, which is what limits each to one call; everything else
// goes to the original procedure.
LRESULT CALLBACK BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    auto original = reinterpret_cast<WNDPROC>(GetPropW(box, kBoxProcProperty));
    if ((message == WM_COMMAND && LOWORD(wParam) == IDHELP) || message == WM_HELP) {
        HELPINFO help{};
        if (message == WM_HELP && lParam) {
            // F1 arrives with a filled HELPINFO, while the button sends a plain command, so for
            // that one is built as if the button itself had asked.
            help = *reinterpret_cast<const HELPINFO*>(lParam);
        } else {
            help.iContextType = HELPINFO_WINDOW;
            help.iCtrlId = IDHELP;
            help.hItemHandle = GetDlgItem(box, IDHELP);
            GetCursorPos(&help.MousePos);
        }
        help.cbSize = sizeof help;
        help.dwContextId = GetWindowContextHelpId(box);
        if (HWND owner = GetWindow(box, GW_OWNER)) SendMessageW(owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        else BoxHelp(&help);
        return TRUE;
    }
    // The last message a window receives. The original procedure is put back and the property
    // removed, as Windows expects properties to be gone by then; the local copy still serves the
    // call below.
    if (message == WM_NCDESTROY && original) {
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropW(box, kBoxProcProperty);
    }
    return original ? CallWindowProcW(original, box, message, wParam, lParam) : DefDlgProcW(box, message, wParam, lParam);
}

// The property is set before the procedure is swapped, because BoxProc looks it up from its first
// message on. If it cannot be set, the box keeps its own procedure.
void RouteHelpButton(HWND box) {
    const LONG_PTR original = GetWindowLongPtrW(box, GWLP_WNDPROC);
    if (!original || !SetPropW(box, kBoxProcProperty, reinterpret_cast<HANDLE>(original))) return;
    SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BoxProc));
}

// The box's window is known only from inside MessageBox: the first top-level
// dialog this thread creates while the hook is set is it.
LRESULT CALLBACK CatchBox(int code, WPARAM wParam, LPARAM lParam) {
    // Once a box has been caught, later windows pass through, so the run never changes its box.
    if (code == HCBT_CREATEWND && t_creating && !t_creating->box) {
        const auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
        // Room for 15 characters is plenty: a longer class name is cut short and cannot equal the
        // six characters of "#32770", the system's dialog class.
        wchar_t name[16] = {};
        if (create && create->lpcs && !(create->lpcs->style & WS_CHILD) &&
            GetClassNameW(reinterpret_cast<HWND>(wParam), name, 16) > 0 && std::wcscmp(name, L"#32770") == 0) {
            t_creating->box = reinterpret_cast<HWND>(wParam);
            // A box closed by CloseModalWindows reports OK, just as one closed by PollAbandon
            // does.
            PushModal(t_creating->box, IDOK);
            RouteHelpButton(t_creating->box);
        }
    }
    return CallNextHookEx(t_hook, code, wParam, lParam);
}

// Called from whichever loop is running on this thread, perhaps that of a nested box, so the run
// is looked up by its timer and not taken to be the innermost.
void CALLBACK PollAbandon(HWND, UINT, UINT_PTR timer, DWORD) {
    for (BoxRun* run : t_boxes)
        if (run->timer == timer && run->box && IsAbandoned(run->abandon)) EndDialog(run->box, IDOK);
}

// Help of a box without an owner: the innermost box is the one the user is in.
void CALLBACK BoxHelp(LPHELPINFO) {
    if (t_boxes.empty() || !t_boxes.back()->helpFile) return;
    UserInterface().ShowHelp(t_boxes.back()->helpFile, t_boxes.back()->helpContext);
}

}  // namespace

// Returns the button pressed, or 0 when the message was abandoned before the box opened or the box
// could not be shown. It blocks in the box's own message loop, which can dispatch calls that open
// further boxes on this thread; the state of the outer box is saved and put back around that.
int RunMessageBox(void* owner, std::string_view text, std::string_view caption, unsigned style,
                  const char* helpFile, uint32_t helpContext, const std::atomic<int32_t>* abandon) {
    if (IsAbandoned(abandon)) return 0;
    const std::wstring wideText = WideFromUtf8(text);
    const std::wstring wideCaption = WideFromUtf8(caption);

    BoxRun run;
    run.abandon = abandon;
    run.helpFile = helpFile;
    run.helpContext = helpContext;
    // The timer belongs to no window, so its callback runs from any loop on this thread that
    // dispatches messages, the box's own included.
    if (abandon) run.timer = SetTimer(nullptr, 0, kAbandonPollMs, PollAbandon);

    MSGBOXPARAMSW params{};
    params.cbSize = sizeof params;
    params.hwndOwner = static_cast<HWND>(owner);
    params.hInstance = nullptr;
    params.lpszText = wideText.c_str();
    params.lpszCaption = wideCaption.c_str();
    params.dwStyle = style;
    params.dwContextHelpId = helpContext;
    // With an owner, Help is the owner's WM_HELP; without one, ours.
    params.lpfnMsgBoxCallback = owner ? nullptr : BoxHelp;

    // Both are restored below, so that an outer box still being created goes on with its own hook
    // and run.
    BoxRun* outerCreating = t_creating;
    HHOOK outerHook = t_hook;
    t_creating = &run;
    t_hook = SetWindowsHookExW(WH_CBT, CatchBox, nullptr, GetCurrentThreadId());
    t_boxes.push_back(&run);
    // The hook goes once the box exists, so that windows the box's own loop
    // creates (a nested box) are not taken for it.
    struct Unhook {
        // Runs once, as it kills its own timer first. Clearing t_hook tells the code after the box
        // that the hook is already gone.
        static void CALLBACK Now(HWND, UINT, UINT_PTR timer, DWORD) {
            KillTimer(nullptr, timer);
            if (t_hook) {
                UnhookWindowsHookEx(t_hook);
                t_hook = nullptr;
            }
            t_creating = nullptr;
        }
    };
    const UINT_PTR unhookTimer = SetTimer(nullptr, 0, 0, Unhook::Now);

    const int pressed = MessageBoxIndirectW(&params);

    // A box that failed to open, or closed quickly, may return before the timer has fired; timer
    // and hook are then still in place and must go here.
    KillTimer(nullptr, unhookTimer);
    if (t_hook) UnhookWindowsHookEx(t_hook);
    t_hook = outerHook;
    t_creating = outerCreating;
    t_boxes.erase(std::find(t_boxes.begin(), t_boxes.end(), &run));
    if (run.box) PopModal(run.box);
    if (run.timer) KillTimer(nullptr, run.timer);
    return pressed;
}

// Registers a modal window for the lifetime of the scope, so that CloseModalWindows can end it
// with the given result. A null window registers nothing.
ModalWindowScope::ModalWindowScope(void* window, intptr_t closeResult) : window_(window) {
    if (window_) PushModal(static_cast<HWND>(window_), closeResult);
}

ModalWindowScope::~ModalWindowScope() {
    if (window_) PopModal(static_cast<HWND>(window_));
}

// Ends the windows from the innermost outwards and returns before their loops have finished. The
// list is copied first, and IsWindow skips a window that has already been destroyed. True means
// that entries were listed, not that each was still open.
bool CloseModalWindows() {
    // Ending a dialog only marks it; each loop returns as the one inside it has.
    const std::vector<ModalEntry> open = t_modal;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (IsWindow(it->window)) EndDialog(it->window, it->closeResult);
    return !open.empty();
}

// --- The user interface.

namespace {

// The window's extra memory holds a function at offset 0 and its argument one LONG_PTR further on.
// A wake-up that finds either unset is dropped.
LRESULT CALLBACK ServeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kServeMessage) {
        auto serve = reinterpret_cast<void (*)(void*)>(GetWindowLongPtrW(window, 0));
        auto* ui = reinterpret_cast<void*>(GetWindowLongPtrW(window, sizeof(LONG_PTR)));
        if (serve && ui) serve(ui);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registered on the first call only; the result is kept, so after a failure later calls return 0
// as well.
ATOM WindowClass() {
    static const ATOM atom = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = ServeWindowProc;
        c.cbWndExtra = 2 * sizeof(LONG_PTR);
        c.hInstance = OwnModule();
        c.lpszClassName = kWindowClass;
        return RegisterClassExW(&c);
    }();
    return atom;
}

}  // namespace

Win32UserInterface::Win32UserInterface() : hostThread_(GetCurrentThreadId()) {
    if (WindowClass()) {
        // A message-only window: it is never visible and exists to receive the wake-ups on this
        // thread.
        HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, OwnModule(), nullptr);
        if (window) {
            // The plus sign turns the lambda into a plain function pointer, which fits a window
            // slot; that works only because it captures nothing.
            SetWindowLongPtrW(window, 0,
                              reinterpret_cast<LONG_PTR>(+[](void* ui) { static_cast<Win32UserInterface*>(ui)->ServeRequests(); }));
            SetWindowLongPtrW(window, sizeof(LONG_PTR), reinterpret_cast<LONG_PTR>(this));
            // Left unset on failure, which makes ShowMessage print messages from other threads to
            // the console instead.
            window_ = window;
        }
    }
}

// The window goes first, so that no wake-up can reach an object being destroyed. Windows lets only
// the thread that created a window destroy it, so this must run on the host's thread.
Win32UserInterface::~Win32UserInterface() {
    if (window_) DestroyWindow(static_cast<HWND>(window_));
    posted_.ReleaseAll();
}

// Posting returns at once and works from any thread; the queue is served when the host's loop gets
// to the message.
void Win32UserInterface::Wake() {
    if (window_) PostMessageW(static_cast<HWND>(window_), kServeMessage, 0, 0);
}

void Win32UserInterface::ShowMessage(std::string_view text, MessageIcon icon,
                                     const std::atomic<int32_t>* abandon) {
    if (IsAbandoned(abandon)) return;
    if (GetCurrentThreadId() == hostThread_) {
        // Gives the active window of this thread only. Without one, MB_TASKMODAL disables the
        // thread's other top-level windows, as an owner would be disabled.
        HWND owner = GetActiveWindow();
        RunMessageBox(owner, text, kMessageTitle, MB_OK | MB_HELP | IconStyle(icon) | (owner ? 0 : MB_TASKMODAL),
                      kHelpFile, kMessageHelpContext, abandon);
        return;
    }
    // With no window to wake, nobody would serve the queue and the caller could wait forever.
    if (!window_) {
        ConsoleUserInterface().ShowMessage(text, icon, abandon);
        return;
    }
    posted_.PostAndWait(text, icon, abandon, [this] { Wake(); });
}

// Can be entered again while a box is open, because the box's loop dispatches further wake-ups.
// `shown` is set before the box opens, so the inner call passes over that message and shows just
// the newer ones.
void Win32UserInterface::ServeRequests() {
    for (const std::shared_ptr<PostedMessages::Message>& message : posted_.Queued()) {
        if (message->shown) continue;  // its box is open further out
        if (IsAbandoned(&message->abandoned)) {
            posted_.Forget(message.get());
            continue;
        }
        message->shown = true;
        // An abandoned box is taken down by the box's own poll of the flag.
        RunMessageBox(nullptr, message->text, kMessageTitle, MB_OK | MB_HELP | MB_TASKMODAL | IconStyle(message->icon),
                      kHelpFile, kMessageHelpContext, &message->abandoned);
        message->MarkClosed();
        posted_.Forget(message.get());
    }
}

// Looks in VEXA_HELP_DIR first, then in "help" beside this module; the first folder with the page
// wins. Topic 12 is the file "12.html". An empty path means neither has it, and a folder that
// cannot be read counts as not having it.
std::filesystem::path Win32UserInterface::HelpPage(uint32_t context) {
    const std::wstring name = std::to_wstring(context) + L".html";
    std::vector<std::filesystem::path> folders;
    if (const wchar_t* dir = _wgetenv(L"VEXA_HELP_DIR"); dir && *dir) folders.emplace_back(dir);
    if (const std::filesystem::path module = ModuleFile(reinterpret_cast<const void*>(&OwnModule)); !module.empty())
        folders.push_back(module.parent_path() / L"help");
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / name, error)) return folder / name;
    }
    return {};
}

void Win32UserInterface::ShowHelp(std::string_view file, uint32_t context) {
    const std::filesystem::path page = HelpPage(context);
    if (!page.empty()) {
        const auto opened = reinterpret_cast<intptr_t>(
            ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecute reports success as a value above 32; on anything else the request is
        // printed, with the page's path if one was found.
        if (opened > 32) return;
    }
    std::fprintf(stderr, "vexa: help requested: %.*s, topic %u%s%s\n", static_cast<int>(file.size()), file.data(),
                 context, page.empty() ? " (no help page found)" : " at ",
                 page.empty() ? "" : Utf8FromWide(page.native()).c_str());
}

}  // namespace vexa
