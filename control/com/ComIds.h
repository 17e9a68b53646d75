#pragma once
// The fixed identifiers of the COM face, from the same texts the Linux
// registration and the type library use (control/module/vexa32.h).

#include <windows.h>

namespace vexa::com {

extern const CLSID kClsidControl;
extern const IID kIidDispatchInterface;  // _DVEXA
extern const IID kIidEventInterface;     // _DVEXAEvents
extern const GUID kLibid;

}  // namespace vexa::com
