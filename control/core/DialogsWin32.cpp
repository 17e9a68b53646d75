// On Windows the dialogs are the face's own (Win32 dialogs from resources in
// the same module), so there is nothing to load: the face installs its table.
#include <atomic>

#include "control/core/Dialogs.h"

namespace vexa {
namespace {

std::atomic<const DialogTable*> installed{nullptr};

}  // namespace

const DialogTable* Dialogs() { return installed.load(); }

const DialogTable* DialogsForWidgetHost() { return installed.load(); }

void InstallDialogs(const DialogTable* table) {
    installed = table && table->size == sizeof(DialogTable) ? table : nullptr;
}

}  // namespace vexa
