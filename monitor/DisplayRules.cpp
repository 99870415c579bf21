#include "monitor/DisplayRules.h"

#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/Utf16.h"

#include <cmath>
#include <optional>

namespace kalvix {

using namespace automation;

namespace {

// A value of the clock or a flag as a number. A value of another type is
// converted as the automation conversion would; one that has no number (null,
// an array, text that is no number) fails the cycle.
double numberOf(const Variant& value)
{
    if (value.vt() == VT_R4)
        return value.r4();
    Variant number;
    if (FAILED(VariantChangeTypeEx(number, value, VT_R8, ".")))
        throw EVariantError("Invalid variant type conversion");
    return number.r8();
}

// Whole part and the first two decimal digits of the exact value, both
// truncated; nullopt when it is not finite or does not fit 32 bits.
struct Packed
{
    std::int32_t whole;
    std::int32_t hundredths;
};

std::optional<Packed> unpack(double x)
{
    const auto whole = numbers::truncateToInt32(x);
    if (!whole)
        return std::nullopt;
    // Exact: the difference of a single and its integer part needs no more bits
    // than the single had, and times 100 it needs at most 31.
    const auto hundredths = numbers::truncateToInt32((x - *whole) * 100.0);
    if (!hundredths)
        return std::nullopt;
    return Packed{*whole, *hundredths};
}

// A clock that cannot be shown as numbers (not finite, beyond 32 bits) is blank
// rather than a failed cycle: the readings beside it are still worth showing.
std::string clockText(const Variant& packed, const Variant& last, const char* separator)
{
    const auto first = unpack(numberOf(packed));
    const auto tail = numbers::truncateToInt32(numberOf(last));
    if (!first || !tail)
        return {};
    return numbers::formatInt(first->whole) + separator + numbers::formatInt(first->hundredths) +
           separator + numbers::formatInt(*tail);
}

} // namespace

std::string readingText(const Variant& value, std::string_view decimalSeparator)
{
    if (value.isNull() || value.isEmpty())
        return {};
    Variant text;
    if (FAILED(VariantChangeTypeEx(text, value, VT_BSTR, decimalSeparator)))
        throw EVariantError("Invalid variant type conversion");
    return toUtf8(text.bstr());
}

std::string timeText(const Variant& hoursMinutes, const Variant& seconds)
{
    return clockText(hoursMinutes, seconds, ":");
}

std::string dateText(const Variant& dayMonth, const Variant& year)
{
    return clockText(dayMonth, year, ".");
}

Bulb lampPicture(const Variant& flag)
{
    if (flag.vt() == VT_I4)
        return flag.i4() == 0 ? Bulb::Off : Bulb::On;
    return numberOf(flag) == 0 ? Bulb::Off : Bulb::On;
}

} // namespace kalvix
