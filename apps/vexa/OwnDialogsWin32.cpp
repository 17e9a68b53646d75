/*
 * Installs the Win32 dialogs table, made with the running executable's module handle.
 */
#include <windows.h>

#include "apps/vexa/Commands.h"
#include "control/core/Dialogs.h"
#include "control/win32/Win32Dialogs.h"

namespace vexa::cli {

void InstallOwnDialogs() { InstallDialogs(Win32DialogsTable(GetModuleHandleW(nullptr))); }

}  // namespace vexa::cli
