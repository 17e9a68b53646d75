#pragma once
// The module object of vexa32.ocx: its instance, and the counts of live
// objects and server locks that DllCanUnloadNow answers from.

#include <windows.h>

#include <string>

namespace vexa::com {

HINSTANCE ModuleInstance();
// The module's own file, UTF-16 as Windows names it.
std::wstring ModuleFileName();

// Every COM object of the module (the control, the property page, a
// connection point's enumerators) counts itself while it lives.
void ObjectCreated();
void ObjectDestroyed();
// IClassFactory::LockServer.
void LockModule(bool lock);
bool CanUnload();

}  // namespace vexa::com
