#pragma once
// `vexa init` without --auto: runs the Initialize GPS dialog and saves what the
// user accepts. Returns the process exit status.

// DisplayConfigured, which the commands ask before they show a dialog.
#include "platform/UserInterface.h"

namespace vexa {

int RunInitDialog(int argc, char** argv);

}  // namespace vexa
