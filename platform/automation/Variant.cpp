/*
 * Converts a Variant from one type to another. VariantChangeTypeEx first settles references, equal
 * types, null, arrays and the empty and null targets; text targets then go to toText, and the rest
 * pass through a double from numberOf, which is range-checked for the target. The destination is
 * written only on success, so a failed conversion leaves it as it was.
 */
#include "platform/automation/Variant.h"

#include "platform/Numbers.h"
#include "platform/Utf16.h"

#include <cfloat>
#include <cmath>
#include <optional>

namespace kalvix::automation {

namespace {

// A numeric source as a double, or the status that says why it has none.
HRESULT numberOf(const Variant& v, std::string_view separator, double& out)
{
    switch (v.vt()) {
    case VT_EMPTY:
        out = 0;
        return S_OK;
    case VT_I4:
        out = v.i4();
        return S_OK;
    case VT_UI4:
        out = v.ui4();
        return S_OK;
    case VT_R4:
        out = v.r4();
        return S_OK;
    case VT_R8:
        out = v.r8();
        return S_OK;
    case VT_BSTR: {
        const std::optional<long double> x = numbers::parseExtended(toUtf8(v.bstr()), separator);
        if (!x)
            return DISP_E_TYPEMISMATCH;
        // Tested while still long double, as the wider type can hold values that a double cannot.
        if (std::fabs(*x) > static_cast<long double>(DBL_MAX))
            return DISP_E_OVERFLOW;
        out = static_cast<double>(*x);
        return S_OK;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Whole numbers round half to even, as the automation conversion does.
template <typename T>
HRESULT toInteger(double x, T& out, double low, double high)
{
    // NaN compares false with both limits, so it would pass the range test below and reach an
    // undefined cast.
    if (std::isnan(x))
        return DISP_E_OVERFLOW;
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range
    // test: 2147483647.5 becomes 2147483648 and overflows a VT_I4, while -0.5 becomes zero and
    // fits a VT_UI4.
    const double r = std::nearbyint(x);
    if (r < low || r > high)
        return DISP_E_OVERFLOW;
    out = static_cast<T>(r);
    return S_OK;
}

HRESULT toText(const Variant& v, std::string_view separator, Variant& dest)
{
    std::string text;
    switch (v.vt()) {
    // An empty value becomes an empty string, just as numberOf reads it as 0.
    case VT_EMPTY:
        break;
    case VT_I4:
        text = numbers::formatInt(v.i4());
        break;
    case VT_UI4:
        text = numbers::formatInt(v.ui4());
        break;
    case VT_R4:
        text = numbers::formatSingle(v.r4(), separator);
        break;
    case VT_R8:
        text = numbers::formatDouble(v.r8(), separator);
        break;
    case VT_BSTR:
        dest = v;
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    dest = Variant::fromBstr(toUtf16(text));
    return S_OK;
}

} // namespace

HRESULT VariantChangeTypeEx(Variant& dest, const Variant& source, VARTYPE vt,
                            std::string_view decimalSeparator)
{
    const Variant* from = &source;
    if (from->vt() == (VT_BYREF | VT_VARIANT)) {
        if (!from->target())
            return E_POINTER;
        // Only one level is followed; a target that is itself a reference has no number or text
        // form.
        from = from->target();
    }
    // Equal types are copied whole, which is how an array or null can still succeed.
    if (from->vt() == vt) {
        dest = *from;
        return S_OK;
    }
    if (from->vt() == VT_NULL || from->isArray())
        return vt == VT_EMPTY ? (dest.clear(), S_OK) : DISP_E_TYPEMISMATCH;

    if (vt == VT_EMPTY) {
        dest.clear();
        return S_OK;
    }
    if (vt == VT_NULL) {
        dest = Variant::null();
        return S_OK;
    }
    if (vt == VT_BSTR)
        return toText(*from, decimalSeparator, dest);

    double x = 0;
    // This runs before the target type is examined, so unreadable text gives DISP_E_TYPEMISMATCH
    // even when the target is unsupported.
    if (const HRESULT hr = numberOf(*from, decimalSeparator, x); FAILED(hr))
        return hr;

    switch (vt) {
    case VT_I4: {
        std::int32_t i = 0;
        const HRESULT hr = toInteger(x, i, -2147483648.0, 2147483647.0);
        if (SUCCEEDED(hr))
            dest = Variant::fromI4(i);
        return hr;
    }
    case VT_UI4: {
        std::uint32_t u = 0;
        const HRESULT hr = toInteger(x, u, 0.0, 4294967295.0);
        if (SUCCEEDED(hr))
            dest = Variant::fromUI4(u);
        return hr;
    }
    case VT_R4:
        // Infinity and NaN pass through to the single; only finite values that are too large, such
        // as 1e39, overflow.
        if (std::isfinite(x) && std::fabs(x) > FLT_MAX)
            return DISP_E_OVERFLOW;
        dest = Variant::fromR4(static_cast<float>(x));
        return S_OK;
    case VT_R8:
        dest = Variant::fromR8(x);
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}

} // namespace kalvix::automation
