/*
 * Keeps the list of event sinks advised on one event interface and hands out snapshots of it.
 * Advise stores a sink under a new cookie, and Unadvise drops it by that cookie. Code that fires
 * events walks the copy from Sinks and asks IsConnected before each call, so the list may change
 * meanwhile. The point has no reference count of its own: AddRef and Release go to the owning
 * container.
 */
#include "control/com/ConnectionPoint.h"

#include <olectl.h>

#include <new>

#include "control/com/Enumerator.h"

namespace vexa::com {
namespace {

using PointEnumerator = Enumerator<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints>;
using ConnectionEnumerator = Enumerator<IEnumConnections, CONNECTDATA, IID_IEnumConnections>;

}  // namespace

EventPoint::EventPoint(IConnectionPointContainer* owner, REFIID events) : owner_(owner), events_(events) {}

EventPoint::~EventPoint() {
    // Drops the reference Advise took for each sink still connected.
    for (Connection& c : connections_) c.sink->Release();
}

STDMETHODIMP EventPoint::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) EventPoint::AddRef() { return owner_->AddRef(); }
STDMETHODIMP_(ULONG) EventPoint::Release() { return owner_->Release(); }

STDMETHODIMP EventPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = events_;
    return S_OK;
}

STDMETHODIMP EventPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    *out = owner_;
    owner_->AddRef();
    return S_OK;
}

STDMETHODIMP EventPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    void* found = nullptr;
    // The event interface is asked for first, IDispatch only if that fails. Either answer is kept
    // as an IDispatch pointer, so the event interface must derive from IDispatch.
    if (FAILED(sink->QueryInterface(events_, &found)) && FAILED(sink->QueryInterface(IID_IDispatch, &found)))
        return CONNECT_E_CANNOTCONNECT;
    // The reference QueryInterface returned becomes the connection's own, so no further AddRef is
    // needed.
    connections_.push_back({nextCookie_, static_cast<IDispatch*>(found)});
    *cookie = nextCookie_++;
    return S_OK;
}

STDMETHODIMP EventPoint::Unadvise(DWORD cookie) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->cookie != cookie) continue;
        // Copied out first, because erase invalidates the iterator.
        IDispatch* sink = it->sink;
        connections_.erase(it);
        sink->Release();  // last, since it may call back into this object
        return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP EventPoint::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        std::vector<CONNECTDATA> items;
        // No AddRef here: the enumerator's constructor takes its own references.
        for (const Connection& c : connections_) items.push_back({c.sink, c.cookie});
        *out = new ConnectionEnumerator(std::move(items), owner_);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

std::vector<EventPoint::Connected> EventPoint::Sinks() const {
    std::vector<Connected> sinks;
    for (const Connection& c : connections_) {
        c.sink->AddRef();
        sinks.push_back({c.cookie, c.sink});
    }
    return sinks;
}

bool EventPoint::IsConnected(DWORD cookie) const {
    for (const Connection& c : connections_)
        if (c.cookie == cookie) return true;
    return false;
}

HRESULT MakeConnectionPointEnumerator(IConnectionPoint* point, IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // No owner is passed, since the enumerator's reference on the point already counts on an
    // EventPoint's container.
    try {
        *out = new PointEnumerator({point}, nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace vexa::com
