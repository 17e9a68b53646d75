#pragma once
// The registration's list of keys (control/module/RegistryKeys.h) written to
// and removed from the Windows registry under HKEY_CLASSES_ROOT.

#include <windows.h>

#include <vector>

#include "control/module/RegistryKeys.h"

namespace vexa::com {

// Creates every key and sets its values (REG_SZ). S_OK or the first failure.
HRESULT WriteKeys(const std::vector<registry::Key>& keys);

// Removes what WriteKeys wrote and nothing else: each listed value, then each
// listed key that holds nothing more, deepest first. A key or value someone
// else added under ours stays, and with it the keys above it. A key already
// gone is no failure.
HRESULT RemoveKeys(const std::vector<registry::Key>& keys);

}  // namespace vexa::com
