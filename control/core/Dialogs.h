#pragma once
// The dialogs of the control and of the commands, for hosts without Qt of
// their own: they live in a library of their own, libvexa32-dialogs.so.1,
// loaded the first time one is shown and only where widgets can be shown, so
// that a headless host never maps Qt. The library shares the process's Qt:
// it uses the host's QApplication when there is one and makes one otherwise.
// Host thread only.

#include <cstdint>

namespace vexa {

struct ReceiverConfig;
class CGpsReceiver;
class IUserInterface;
class PollLoop;

// What the library's one entry point, "vexa_dialogs_table", returns.
struct DialogTable {
    // sizeof(DialogTable) in the library's build; a library with another
    // size is not used.
    uint32_t size;
    // While a modal dialog runs, `pump(context)` is called every few
    // milliseconds so that the host's own loop keeps serving its timers and
    // descriptors; null stops it.
    void (*setPump)(void (*pump)(void* context), void* context);
    // The Initialize GPS dialog; `silent` accepts the saved settings without
    // showing them when they pass its checks. True, with the accepted
    // configuration in `accepted`, when the user (or the check) accepted.
    bool (*runInit)(bool silent, ReceiverConfig* accepted);
    // The Monitor GPS Connection dialog on `receiver`: 1 Continue, 2 Stop,
    // 0 when it could not be shown.
    int (*runMonitor)(CGpsReceiver* receiver);
    // A watchdog notification (kind 1 no receiver, 2 no position) with its
    // Help button; returns when the user closed it. `text` is UTF-8.
    void (*showNotification)(int kind, const char* text);
    void (*runAbout)();
    // `vexa init` without --auto: the dialog as a program of its own.
    int (*runInitCommand)(int argc, char** argv);
    // Closes every modal window, the topmost first; false when none was open.
    bool (*closeModalWindows)();
    // The control's property page in a frame, modal; false when it could not
    // be shown.
    bool (*runPropertyPage)();
    // Message boxes with a Help button and help pages in the browser, for the
    // host to install (SetUserInterface) while it keeps the library loaded.
    // A message from another thread waits for the host's thread to serve
    // processEvents.
    IUserInterface* (*userInterface)();
    // Serves the library's events (a message posted from another thread, a
    // window's repaint); the host calls it every few milliseconds while the
    // library is loaded and no dialog of its own runs.
    void (*processEvents)();
    // For a host with Qt's widgets of its own (the control's Qt face): while
    // a dialog of this table runs, its messages and help go to `ui`, the
    // host's user interface, and not to Qt's boxes; null gives those back.
    void (*setHostUserInterface)(IUserInterface* ui);
};

// The table, the library loaded on the first call; null, having said why
// once on standard error when the library should have been there, where no
// display is configured (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) or the
// library cannot be loaded. Later calls return the same. On Windows there is
// no library to load: the table is the one the face installed, null until then.
const DialogTable* Dialogs();

// For a host that made Qt's widgets application itself: the same table,
// loaded whether or not the environment names a display, since the host's
// application shows that there is one. On Windows, the installed table.
const DialogTable* DialogsForWidgetHost();

// Windows: the table Dialogs() returns from now on; null takes it back. A
// table of another size is not used. Before any dialog is shown, on the
// host's thread.
void InstallDialogs(const DialogTable* table);

// For a host on a PollLoop: the library's message boxes become the process's
// user interface, the library's events are served from `loop` every 10 ms
// (a message a worker asked for waits for them), and a modal dialog serves
// `loop` in turn. Returns the table, having set `*eventsTimer` to the timer's
// id; null, changing nothing, where the library cannot show widgets.
const DialogTable* ShowMessagesInDialogBoxes(PollLoop& loop, int* eventsTimer);

}  // namespace vexa
