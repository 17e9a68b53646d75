#pragma once
// The control as a COM object: the core (control/core/ControlCore.h) on the
// window-message loop of the thread that created it, with IDispatch over the
// one dispatch table, its class information, and the event interface through
// a connection point. The OLE embedding interfaces are OleParts'.

#include <windows.h>

namespace vexa::com {

// The class factory's creation: S_OK with the interface `riid` of a new
// control, CLASS_E_NOAGGREGATION when `outer` is given.
HRESULT CreateControlObject(IUnknown* outer, REFIID riid, void** out);

// Before the module is unloaded: its window classes go with it, so that a
// copy loaded elsewhere registers its own.
void ForgetWindowClasses();

}  // namespace vexa::com
