/*
 * Ties the dialogs' library to a PollLoop, each serving the other.
 */
#include "control/core/Dialogs.h"
#include "platform/EventLoop.h"
#include "platform/UserInterface.h"

namespace vexa {

const DialogTable* ShowMessagesInDialogBoxes(PollLoop& loop, int* eventsTimer) {
    const DialogTable* dialogs = Dialogs();
    IUserInterface* ui = dialogs ? dialogs->userInterface() : nullptr;
    if (!ui) return nullptr;
    SetUserInterface(ui);
    const int timer = loop.AddTimer(10, [dialogs] { dialogs->processEvents(); });
    if (eventsTimer) *eventsTimer = timer;
    // The library is given the loop's address, so the pump must be set to null before the loop
    // goes.
    dialogs->setPump([](void* context) { static_cast<PollLoop*>(context)->ProcessFor(0); }, &loop);
    return dialogs;
}

}  // namespace vexa
