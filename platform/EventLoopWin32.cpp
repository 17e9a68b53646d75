#include "platform/EventLoop.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace vexa {
namespace {

// The window's messages: a wake, and the nudge that ends a wait for Quit.
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kNudgeMessage = WM_APP + 2;
constexpr wchar_t kClassName[] = L"VexaLoopWindow";

// This module's instance: the control's DLL when the loop is in it, so the
// class is its own and not the host's.
HINSTANCE OwnInstance() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&OwnInstance), &module);
    return module;
}

using Handler = LRESULT (*)(UINT message, WPARAM wParam, void* object);

// What a window serves, given at its creation and kept in its user data.
struct Served {
    Handler handler;
    void* object;
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* served = new Served(*static_cast<const Served*>(create->lpCreateParams));
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(served));
    } else if (message == WM_NCDESTROY) {
        delete reinterpret_cast<Served*>(::SetWindowLongPtrW(window, GWLP_USERDATA, 0));
    } else if (message == WM_TIMER || message == kWakeMessage) {
        if (const auto* served = reinterpret_cast<Served*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
            return served->handler(message, wParam, served->object);
        return 0;
    } else if (message == kNudgeMessage) {
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window of the calling thread, serving `object` by `handler`.
HWND MakeWindow(Handler handler, void* object) {
    static const bool registered = [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = WindowProc;
        type.hInstance = OwnInstance();
        type.lpszClassName = kClassName;
        // A copy of this module loaded again at the same place finds its
        // class still there, with the same procedure.
        return ::RegisterClassExW(&type) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    if (!registered) return nullptr;
    Served served{handler, object};
    return ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, OwnInstance(), &served);
}

}  // namespace

// --- WindowLoop ---------------------------------------------------------------

struct WindowLoop::Access {
    static LRESULT Serve(UINT message, WPARAM wParam, void* object) {
        if (message == WM_TIMER) static_cast<WindowLoop*>(object)->Fire(static_cast<int>(wParam));
        return 0;
    }
};

WindowLoop::WindowLoop() { window_ = MakeWindow(&Access::Serve, this); }

WindowLoop::~WindowLoop() {
    if (!window_) return;
    const HWND window = static_cast<HWND>(window_);
    for (const auto& [id, fire] : timers_) ::KillTimer(window, static_cast<UINT_PTR>(id));
    ::DestroyWindow(window);
}

int WindowLoop::AddTimer(int milliseconds, std::function<void()> fire) {
    // Ids go round within what a WM_TIMER's id and an int both hold, never 0,
    // and skip those still running.
    do nextId_ = nextId_ == INT_MAX ? 1 : nextId_ + 1;
    while (timers_.count(nextId_) != 0);
    const int id = nextId_;
    timers_[id] = std::make_shared<std::function<void()>>(std::move(fire));
    if (window_) {
        const UINT period = static_cast<UINT>(std::max<int>(milliseconds, USER_TIMER_MINIMUM));
        ::SetTimer(static_cast<HWND>(window_), static_cast<UINT_PTR>(id), period, nullptr);
    }
    return id;
}

void WindowLoop::RemoveTimer(int id) {
    if (timers_.erase(id) == 0) return;
    // A WM_TIMER already taken from the queue finds the id gone.
    if (window_) ::KillTimer(static_cast<HWND>(window_), static_cast<UINT_PTR>(id));
}

int WindowLoop::AddWatch(int, unsigned, std::function<void(unsigned)>) { return 0; }
void WindowLoop::SetWatchEvents(int, unsigned) {}
void WindowLoop::RemoveWatch(int) {}

void WindowLoop::Fire(int id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // The copy keeps the function alive while it runs, should it remove its
    // own timer.
    const auto call = it->second;
    (*call)();
}

// --- PollLoop -----------------------------------------------------------------

void PollLoop::Turn(std::chrono::steady_clock::time_point until) {
    MSG message;
    bool served = false;
    while (!quit_.load() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        served = true;
        if (message.message == WM_QUIT) {
            // Not ours to take: the thread's own loop, further out, ends on it.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            quit_ = true;
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    if (served || quit_.load()) return;
    const auto now = std::chrono::steady_clock::now();
    if (until <= now) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    const DWORD timeout = static_cast<DWORD>(std::min<int64_t>(wait, INFINITE - 1));
    ::MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void PollLoop::ProcessFor(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    do Turn(until);
    while (!quit_.load() && std::chrono::steady_clock::now() < until);
}

int PollLoop::Run() {
    while (!quit_.load()) Turn(std::chrono::steady_clock::now() + std::chrono::hours(1));
    quit_ = false;
    return status_.load();
}

void PollLoop::Quit(int status) {
    status_ = status;
    quit_ = true;
    // A wait in another thread's Turn ends on any message.
    if (Window()) ::PostMessageW(static_cast<HWND>(Window()), kNudgeMessage, 0, 0);
}

// --- LoopWake -----------------------------------------------------------------

struct LoopWake::Access {
    static LRESULT Serve(UINT message, WPARAM, void* object) {
        if (message == kWakeMessage) static_cast<LoopWake*>(object)->Heard();
        return 0;
    }
};

LoopWake::LoopWake(IEventLoop& loop, std::function<void()> heard) : loop_(&loop), heard_(std::move(heard)) {
    window_ = MakeWindow(&Access::Serve, this);
}

LoopWake::~LoopWake() {
    Detach();
    // Posts still queued for the window go with it.
    if (window_) ::DestroyWindow(static_cast<HWND>(window_));
}

void LoopWake::Detach() {
    heard_ = nullptr;
    loop_ = nullptr;
}

void LoopWake::Post() {
    if (!window_) return;
    // One message until it has been served; a failed post (a full queue) is
    // tried again by the next.
    if (!posted_.exchange(true) && !::PostMessageW(static_cast<HWND>(window_), kWakeMessage, 0, 0))
        posted_ = false;
}

void LoopWake::Heard() {
    // Cleared first: a post while `heard_` runs is heard again.
    posted_ = false;
    // A copy: the callback may detach the wake.
    if (heard_) {
        const auto call = heard_;
        call();
    }
}

}  // namespace vexa
