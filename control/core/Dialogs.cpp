#include "control/core/Dialogs.h"

namespace vexa {

const DialogTable* Dialogs() { return nullptr; }

}  // namespace vexa
