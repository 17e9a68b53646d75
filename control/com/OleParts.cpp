#include "OleParts.h"

namespace vexa {

struct OleParts::Impl {};

OleParts::OleParts(IUnknown* /*outer*/, ControlCore& /*core*/) {}
OleParts::~OleParts() = default;

HRESULT OleParts::Query(REFIID /*riid*/, void** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT CreatePropertyPageObject(IUnknown* outer, REFIID /*riid*/, void** out) {
    if (out) *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return E_NOINTERFACE;
}

}  // namespace vexa
