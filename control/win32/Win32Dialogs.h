#pragma once
// The control's and the commands' dialogs on Windows: the Initialize GPS and
// Monitor GPS Connection dialogs, the notification boxes and the About box,
// run from the dialog templates embedded in the image (vexa32.ocx and
// vexa.exe each embed them). A face installs the table at start. Host thread
// only.

#include <windows.h>

namespace vexa {

struct DialogTable;

// The dialogs, their templates loaded from `resources` (the module whose
// image embeds them). The table lives as long as the process; a later call
// with another module makes every dialog load from that one.
const DialogTable* Win32DialogsTable(HINSTANCE resources);

}  // namespace vexa
