#pragma once
// The Qt control's view of its automation interface: the table of methods and
// events (Dispatch.h) with QString texts. Invoke on CVEXACtrl dispatches
// through it, and the type library is generated from the same table.

#include <QString>

#include <string_view>

// Dispatch.h sits beside this header once installed, in control/core/ in the source.
#if __has_include("Dispatch.h")
#include "Dispatch.h"
#else
#include "control/core/Dispatch.h"
#endif

namespace vexa {

template <> inline QString TextFromUtf8<QString>(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

using Variant = BasicVariant<QString>;
using InvokeResult = BasicInvokeResult<QString>;

}  // namespace vexa
