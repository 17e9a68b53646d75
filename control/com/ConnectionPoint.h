#pragma once
// The connection point of the control's event interface, and the
// enumerators a container walks: of the container's points, and of one
// point's connections.

#include <windows.h>
#include <ocidl.h>

#include <vector>

namespace vexa::com {

// Lives inside its container and counts its references there.
class EventPoint final : public IConnectionPoint {
public:
    EventPoint(IConnectionPointContainer* owner, REFIID events);
    ~EventPoint();
    EventPoint(const EventPoint&) = delete;
    EventPoint& operator=(const EventPoint&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
    // The sink must answer the event interface or, failing that, IDispatch.
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** out) override;

    // The sinks connected now, each with a reference the caller releases; a
    // sink may unadvise, itself or others, while events are fired to these.
    struct Connected {
        DWORD cookie;
        IDispatch* sink;
    };
    std::vector<Connected> Sinks() const;
    // Whether `cookie` is still advised: a sink another sink unadvised
    // while an event was fired hears no more.
    bool IsConnected(DWORD cookie) const;

private:
    struct Connection {
        DWORD cookie;
        IDispatch* sink;
    };
    IConnectionPointContainer* owner_;
    IID events_;
    std::vector<Connection> connections_;
    DWORD nextCookie_ = 1;
};

// An enumerator of the one point `point`.
HRESULT MakeConnectionPointEnumerator(IConnectionPoint* point, IEnumConnectionPoints** out);

}  // namespace vexa::com
