#pragma once
// COM's enumerator interfaces (IEnumConnectionPoints, IEnumConnections,
// IEnumOLEVERB) over a snapshot of their items, taken when the enumerator is
// made, so that a caller walking it sees no change made meanwhile.

#include <ocidl.h>
#include <oleidl.h>

#include <new>
#include <utility>
#include <vector>

#include "control/com/OleModule.h"

namespace vexa {

// How an enumerator holds an item while it lives, and hands a copy out that
// the caller then owns. False when the copy could not be made.
template <class Item>
struct EnumeratedItem;

template <>
struct EnumeratedItem<IConnectionPoint*> {
    static void Hold(IConnectionPoint* item) { item->AddRef(); }
    static void Let(IConnectionPoint* item) { item->Release(); }
    static bool HandOut(IConnectionPoint* item, IConnectionPoint*& out) {
        item->AddRef();
        out = item;
        return true;
    }
};

template <>
struct EnumeratedItem<CONNECTDATA> {
    static void Hold(const CONNECTDATA& item) { item.pUnk->AddRef(); }
    static void Let(const CONNECTDATA& item) { item.pUnk->Release(); }
    static bool HandOut(const CONNECTDATA& item, CONNECTDATA& out) {
        item.pUnk->AddRef();
        out = item;
        return true;
    }
};

// The verb's name is the enumerator's (a literal); the caller's copy is in
// task memory.
template <>
struct EnumeratedItem<OLEVERB> {
    static void Hold(const OLEVERB&) {}
    static void Let(const OLEVERB&) {}
    static bool HandOut(const OLEVERB& item, OLEVERB& out) {
        out = item;
        out.lpszVerbName = CoTaskString(item.lpszVerbName);
        return out.lpszVerbName != nullptr;
    }
};

template <class Interface, class Item, const IID& Iid>
class Enumerator final : public SingleInterfaceObject<Interface> {
public:
    // `owner`, when given, is held as long as the enumerator lives: what the
    // items belong to, which keeps the module loaded too.
    Enumerator(std::vector<Item> items, IUnknown* owner, size_t at = 0)
        : SingleInterfaceObject<Interface>(Iid), items_(std::move(items)), owner_(owner), at_(at) {
        for (const Item& item : items_) EnumeratedItem<Item>::Hold(item);
        if (owner_) owner_->AddRef();
    }
    ~Enumerator() override {
        for (const Item& item : items_) EnumeratedItem<Item>::Let(item);
        if (owner_) owner_->Release();
    }

    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG given = 0;
        while (given < count && at_ < items_.size() && EnumeratedItem<Item>::HandOut(items_[at_], out[given])) {
            ++given;
            ++at_;
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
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
        *out = nullptr;
        try {
            *out = new Enumerator(items_, owner_, at_);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    std::vector<Item> items_;
    IUnknown* owner_;
    size_t at_;
};

}  // namespace vexa
