#include "control/core/Dialogs.h"

namespace vexa {

const DialogTable* Dialogs() { return nullptr; }

bool DisplayConfigured() { return false; }

}  // namespace vexa
