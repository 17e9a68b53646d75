#pragma once
// The OLE embedding interfaces of the control object: in-place activation,
// drawing, persistence and the property page. The control object owns one
// OleParts and asks it for every interface it does not answer itself.
//
// Thread contract: as the control object's, the thread that created it (an
// apartment thread with a message loop).

#include <windows.h>
#include <ole2.h>

namespace vexa {

class ControlCore;

class OleParts {
public:
    // `outer` is the control object's own IUnknown: every interface handed
    // out here forwards its reference counts and QueryInterface to it.
    OleParts(IUnknown* outer, ControlCore& core);
    ~OleParts();
    OleParts(const OleParts&) = delete;
    OleParts& operator=(const OleParts&) = delete;

    // S_OK with an AddRef'ed pointer in `*out`, or E_NOINTERFACE (and null)
    // for an interface this part does not implement.
    HRESULT Query(REFIID riid, void** out);

    // True while the container has frozen the control's events
    // (IOleControl::FreezeEvents); events fired meanwhile are dropped.
    bool EventsFrozen() const;

    struct Impl;

private:
    Impl* d_ = nullptr;
};

// The property page object, for its class factory. `outer` is null unless
// the caller aggregates it (which it refuses with CLASS_E_NOAGGREGATION).
HRESULT CreatePropertyPageObject(IUnknown* outer, REFIID riid, void** out);

}  // namespace vexa

extern const CLSID CLSID_VEXAPropPage;
