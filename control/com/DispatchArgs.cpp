#include "control/com/DispatchArgs.h"

#include <cmath>
#include <limits>

#include "platform/WideText.h"

namespace vexa::com {
namespace {

// Coercions read numbers and texts the same way whatever the user's locale:
// "42.5" is 42.5 for every host.
constexpr LCID kCoercionLocale = LOCALE_INVARIANT;

bool IsMissing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// The value a by-reference VARIANT holds, or the VARIANT itself.
const VARIANT& Referenced(const VARIANT& v) {
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) return *v.pvarVal;
    return v;
}

HRESULT Coerce(const VARIANT& given, VARTYPE type, VARIANT* out) {
    VariantInit(out);
    return VariantChangeTypeEx(out, const_cast<VARIANT*>(&given), kCoercionLocale, 0, type);
}

// The table's types of by-value parameters, read from any coercible VARIANT.
HRESULT ReadValue(const VARIANT& given, VarType type, CoreVariant* out) {
    VARIANT v;
    switch (type) {
    case VarType::Bool:
        if (FAILED(Coerce(given, VT_BOOL, &v))) return DISP_E_TYPEMISMATCH;
        *out = CoreVariant(v.boolVal != VARIANT_FALSE);
        return S_OK;
    case VarType::Int32: {
        // Out-of-range numbers are clamped, not refused: read as a double,
        // then bounded before the conversion; the core clamps further.
        if (FAILED(Coerce(given, VT_R8, &v)) || std::isnan(v.dblVal)) return DISP_E_TYPEMISMATCH;
        const double bounded = std::fmax(std::fmin(std::nearbyint(v.dblVal), std::numeric_limits<int32_t>::max()),
                                         std::numeric_limits<int32_t>::min());
        *out = CoreVariant(static_cast<int32_t>(bounded));
        return S_OK;
    }
    case VarType::Double:
        if (FAILED(Coerce(given, VT_R8, &v)) || !std::isfinite(v.dblVal)) return DISP_E_TYPEMISMATCH;
        *out = CoreVariant(v.dblVal);
        return S_OK;
    case VarType::String: {
        if (FAILED(Coerce(given, VT_BSTR, &v))) return DISP_E_TYPEMISMATCH;
        *out = CoreVariant(Utf8FromWide(std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal))));
        VariantClear(&v);
        return S_OK;
    }
    case VarType::Empty:
    case VarType::DoubleRef:
        break;
    }
    return DISP_E_TYPEMISMATCH;
}

}  // namespace

HRESULT DispatchArgs::Read(const MethodInfo& method, WORD flags, const DISPPARAMS* params, UINT* argErr) {
    // Only methods: a property get is a call without arguments (VBScript's
    // `x = obj.Latitude`), and there is nothing to put.
    const bool call = (flags & DISPATCH_METHOD) != 0;
    const bool get = (flags & DISPATCH_PROPERTYGET) != 0;
    if (!call && !(get && method.paramCount == 0)) return DISP_E_MEMBERNOTFOUND;

    static const DISPPARAMS kNoParams{};
    if (!params) params = &kNoParams;
    const UINT given = params->cArgs, named = params->cNamedArgs;
    if (named > given || (given && !params->rgvarg) || (named && !params->rgdispidNamedArgs)) return E_INVALIDARG;
    if (given > static_cast<UINT>(method.paramCount)) return DISP_E_BADPARAMCOUNT;

    // Each parameter's VARIANT and its index in rgvarg: named arguments
    // first, the positional ones after them in reverse order.
    std::array<const VARIANT*, kMaxParams> slot{};
    std::array<UINT, kMaxParams> index{};
    const UINT positional = given - named;
    for (UINT i = 0; i < positional; ++i) {
        index[i] = given - 1 - i;
        slot[i] = &params->rgvarg[index[i]];
    }
    for (UINT k = 0; k < named; ++k) {
        const DISPID id = params->rgdispidNamedArgs[k];
        if (id < 0 || id >= method.paramCount || slot[static_cast<size_t>(id)]) {
            if (argErr) *argErr = k;
            return DISP_E_PARAMNOTFOUND;
        }
        slot[static_cast<size_t>(id)] = &params->rgvarg[k];
        index[static_cast<size_t>(id)] = k;
    }

    count_ = method.paramCount;
    for (int i = 0; i < method.paramCount; ++i) {
        const ParamInfo& param = method.params[static_cast<size_t>(i)];
        const VARIANT* raw = slot[static_cast<size_t>(i)];
        if (!raw) {
            if (!param.optional) return DISP_E_BADPARAMCOUNT;
        } else if (IsMissing(Referenced(*raw))) {
            if (!param.optional) return DISP_E_PARAMNOTOPTIONAL;
            raw = nullptr;
        }
        if (param.type == VarType::DoubleRef) {
            if (!raw) {
                args_[static_cast<size_t>(i)] = CoreVariant(static_cast<double*>(nullptr));
                continue;
            }
            double* target = nullptr;
            if (raw->vt == (VT_BYREF | VT_R8) && raw->pdblVal) {
                target = raw->pdblVal;
            } else if (raw->vt == (VT_BYREF | VT_VARIANT) && raw->pvarVal) {
                // A script's variable: whatever it held, it receives a double.
                VARIANT v;
                refValues_[static_cast<size_t>(i)] =
                    SUCCEEDED(Coerce(*raw->pvarVal, VT_R8, &v)) ? v.dblVal : 0.0;
                writeBack_[static_cast<size_t>(i)] = raw->pvarVal;
                target = &refValues_[static_cast<size_t>(i)];
            } else {
                // A value cannot receive the result.
                if (argErr) *argErr = index[static_cast<size_t>(i)];
                return DISP_E_TYPEMISMATCH;
            }
            args_[static_cast<size_t>(i)] = CoreVariant(target);
            continue;
        }
        if (!raw) continue;  // an optional by-value parameter left out stays Empty
        const HRESULT read = ReadValue(Referenced(*raw), param.type, &args_[static_cast<size_t>(i)]);
        if (FAILED(read)) {
            if (argErr) *argErr = index[static_cast<size_t>(i)];
            return read;
        }
    }
    return S_OK;
}

void DispatchArgs::Finish() {
    for (size_t i = 0; i < writeBack_.size(); ++i) {
        VARIANT* target = writeBack_[i];
        if (!target) continue;
        VariantClear(target);
        target->vt = VT_R8;
        target->dblVal = refValues_[i];
    }
}

bool ResultToVariant(const CoreVariant& value, VARIANT* out) {
    VariantInit(out);
    switch (value.Type()) {
    case VarType::Empty:
    case VarType::DoubleRef:
        return true;
    case VarType::Bool:
        out->vt = VT_BOOL;
        out->boolVal = value.Bool() ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    case VarType::Int32:
        out->vt = VT_I4;
        out->lVal = value.Int32();
        return true;
    case VarType::Double:
        out->vt = VT_R8;
        out->dblVal = value.Double();
        return true;
    case VarType::String: {
        const std::wstring wide = WideFromUtf8(value.String());
        BSTR text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        if (!text) return false;
        out->vt = VT_BSTR;
        out->bstrVal = text;
        return true;
    }
    }
    return true;
}

}  // namespace vexa::com
