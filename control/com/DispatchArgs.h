#pragma once
// IDispatch::Invoke over the dispatch table: the automation arguments of one
// call read as the core's arguments, and its result written back as a
// VARIANT. The one table (control/core/Dispatch.h) says each method's
// parameters; this is only the translation.

#include <windows.h>
#include <oleauto.h>

#include <array>
#include <string>

#include "control/core/Dispatch.h"

namespace vexa::com {

// The arguments of one call, ready for ControlCore::Invoke; what a by-
// reference VARIANT receives is written back by Finish after the call.
class DispatchArgs {
public:
    // Reads `params` against `method` for a call with `flags`. S_OK, or the
    // DISP_E_ code Invoke returns, with the index into rgvarg of the failing
    // argument in `*argErr` (when not null) for DISP_E_TYPEMISMATCH and
    // DISP_E_PARAMNOTFOUND.
    HRESULT Read(const MethodInfo& method, WORD flags, const DISPPARAMS* params, UINT* argErr);

    std::span<const CoreVariant> Args() const { return {args_.data(), static_cast<size_t>(count_)}; }

    // Writes the by-reference doubles back into the script variables
    // (VT_BYREF | VT_VARIANT) they were read from, as doubles.
    void Finish();

private:
    std::array<CoreVariant, kMaxParams> args_{};
    int count_ = 0;
    std::array<double, kMaxParams> refValues_{};
    std::array<VARIANT*, kMaxParams> writeBack_{};
};

// `value` as a VARIANT (VT_EMPTY for a method without a result); false only
// when a text could not be allocated.
bool ResultToVariant(const CoreVariant& value, VARIANT* out);

}  // namespace vexa::com
