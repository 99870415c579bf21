// The value that crosses the driver boundary: empty, null, a 32-bit integer
// (signed or unsigned), a single, a double, a string, a one-dimensional array,
// or a reference to another Variant. Copies are deep, as the automation rules
// ask of a caller that keeps a value it was passed.
#pragma once

#include "platform/automation/HResult.h"
#include "platform/automation/SafeArray.h"
#include "platform/automation/VarType.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kalvix::automation {

class Variant
{
public:
    Variant() = default;

    static Variant null() { return Variant(VT_NULL, std::monostate{}); }
    static Variant fromI4(std::int32_t v) { return Variant(VT_I4, v); }
    static Variant fromUI4(std::uint32_t v) { return Variant(VT_UI4, v); }
    static Variant fromR4(float v) { return Variant(VT_R4, v); }
    static Variant fromR8(double v) { return Variant(VT_R8, v); }
    static Variant fromBstr(std::u16string v) { return Variant(VT_BSTR, std::move(v)); }
    static Variant fromArray(SafeArray a)
    {
        const VARTYPE vt = VT_ARRAY | a.elementType();
        return Variant(vt, std::move(a));
    }
    // A by-reference value (VT_BYREF | VT_VARIANT); the target must outlive it.
    static Variant byRef(Variant* target) { return Variant(VT_BYREF | VT_VARIANT, target); }

    VARTYPE vt() const { return vt_; }
    bool isArray() const { return (vt_ & VT_ARRAY) != 0; }
    bool isEmpty() const { return vt_ == VT_EMPTY; }
    bool isNull() const { return vt_ == VT_NULL; }

    // The payload; each requires vt() to be that type (std::bad_variant_access otherwise).
    std::int32_t i4() const { return std::get<std::int32_t>(value_); }
    std::uint32_t ui4() const { return std::get<std::uint32_t>(value_); }
    float r4() const { return std::get<float>(value_); }
    double r8() const { return std::get<double>(value_); }
    const std::u16string& bstr() const { return std::get<std::u16string>(value_); }
    const SafeArray& array() const { return std::get<SafeArray>(value_); }
    Variant* target() const { return std::get<Variant*>(value_); }

    void clear() { *this = Variant(); }

    friend bool operator==(const Variant&, const Variant&) = default;

private:
    using Value =
        std::variant<std::monostate, std::int32_t, std::uint32_t, float, double, std::u16string,
                     SafeArray, Variant*>;
    Variant(VARTYPE vt, Value v) : vt_(vt), value_(std::move(v)) {}

    VARTYPE vt_ = VT_EMPTY;
    Value value_;
};

// Converts `source` to type `vt` as the automation conversion does, writing
// numbers with (and reading them with) the given decimal separator. A by-reference
// source is looked through. Statuses: DISP_E_TYPEMISMATCH for a value that has
// no such form (null, arrays, text that is no number), DISP_E_OVERFLOW for one
// outside the target's range, DISP_E_BADVARTYPE for a target type not supported.
HRESULT VariantChangeTypeEx(Variant& dest, const Variant& source, VARTYPE vt,
                            std::string_view decimalSeparator);

} // namespace kalvix::automation
