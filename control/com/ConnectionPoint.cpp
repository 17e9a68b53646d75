#include "control/com/ConnectionPoint.h"

#include <olectl.h>

#include <new>

#include "control/com/ComModule.h"

namespace vexa::com {
namespace {

// An enumerator over a snapshot of interface pointers (and cookies, for
// connections), each held with a reference. Generic over what COM's two
// enumerator interfaces hand out.
template <typename Interface, typename Item, const IID& Iid>
class Enumerator final : public Interface {
public:
    Enumerator(std::vector<Item> items, size_t at) : items_(std::move(items)), at_(at) {
        for (Item& item : items_) Unknown(item)->AddRef();
        ObjectCreated();
    }
    ~Enumerator() {
        for (Item& item : items_) Unknown(item)->Release();
        ObjectDestroyed();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == Iid) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
        if (!out || (count != 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        for (; n < count && at_ < items_.size(); ++n, ++at_) {
            out[n] = items_[at_];
            Unknown(out[n])->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const size_t left = items_.size() - at_;
        if (count > left) {
            at_ = items_.size();
            return S_FALSE;
        }
        at_ += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        at_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) Enumerator(items_, at_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    static IUnknown* Unknown(IConnectionPoint* point) { return point; }
    static IUnknown* Unknown(const CONNECTDATA& data) { return data.pUnk; }

    LONG refs_ = 1;
    std::vector<Item> items_;
    size_t at_;
};

using PointEnumerator = Enumerator<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints>;
using ConnectionEnumerator = Enumerator<IEnumConnections, CONNECTDATA, IID_IEnumConnections>;

}  // namespace

EventPoint::EventPoint(IConnectionPointContainer* owner, REFIID events) : owner_(owner), events_(events) {}

EventPoint::~EventPoint() {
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
    if (FAILED(sink->QueryInterface(events_, &found)) && FAILED(sink->QueryInterface(IID_IDispatch, &found)))
        return CONNECT_E_CANNOTCONNECT;
    connections_.push_back({nextCookie_, static_cast<IDispatch*>(found)});
    *cookie = nextCookie_++;
    return S_OK;
}

STDMETHODIMP EventPoint::Unadvise(DWORD cookie) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->cookie != cookie) continue;
        IDispatch* sink = it->sink;
        connections_.erase(it);
        sink->Release();  // last, since it may call back into this object
        return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP EventPoint::EnumConnections(IEnumConnections** out) {
    if (!out) return E_POINTER;
    std::vector<CONNECTDATA> items;
    for (const Connection& c : connections_) items.push_back({c.sink, c.cookie});
    *out = new (std::nothrow) ConnectionEnumerator(std::move(items), 0);
    return *out ? S_OK : E_OUTOFMEMORY;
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
    *out = new (std::nothrow) PointEnumerator({point}, 0);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vexa::com
