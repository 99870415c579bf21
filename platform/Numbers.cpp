#include "platform/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

namespace kalvix::numbers {

namespace {

std::string_view separatorOrPoint(std::string_view separator)
{
    return separator.empty() ? std::string_view(".") : separator;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// %G-like text at the given precision, with our separator and a capital E.
template <typename Float>
std::string formatGeneral(Float value, int precision, std::string_view separator)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0)
        return "0"; // never "-0"

    // "-1.23456789012345e-308" is the longest this can get.
    char buffer[64];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value,
                                      std::chars_format::general, precision);
    std::string text;
    for (const char* p = buffer; p != result.ptr; ++p) {
        if (*p == '.')
            text += separatorOrPoint(separator);
        else if (*p == 'e')
            text += 'E';
        else
            text += *p;
    }
    return text;
}

// Walks a setpoint text from the left; each step consumes what it accepts.
class TextScanner
{
public:
    explicit TextScanner(std::string_view text) : rest_(text) {}

    bool atEnd() const { return rest_.empty(); }

    void skipSpaces()
    {
        rest_.remove_prefix(std::min(rest_.find_first_not_of(' '), rest_.size()));
    }

    bool take(std::string_view token)
    {
        if (!rest_.starts_with(token))
            return false;
        rest_.remove_prefix(token.size());
        return true;
    }

    bool takeAnyOf(char a, char b) { return take(std::string_view(&a, 1)) || take(std::string_view(&b, 1)); }

    // Returns true for "-", false for "+" or no sign.
    bool takeSign()
    {
        if (take("-"))
            return true;
        take("+");
        return false;
    }

    std::string_view takeDigits()
    {
        const auto count = std::size_t(std::find_if_not(rest_.begin(), rest_.end(), isDigit) - rest_.begin());
        const auto digits = rest_.substr(0, count);
        rest_.remove_prefix(count);
        return digits;
    }

private:
    std::string_view rest_;
};

// Saturates far beyond any exponent that could still give a finite, non-zero long
// double, so that any number of exponent digits is read in one pass.
std::int64_t saturatedExponent(std::string_view digits)
{
    constexpr std::int64_t cap = 1'000'000'000'000'000;
    std::int64_t value = 0;
    for (char c : digits)
        value = std::min(value * 10 + (c - '0'), cap);
    return value;
}

// sign x 0.<whole><fraction> x 10^(whole.size() + exponent), rounded once.
std::optional<long double> extendedValue(bool negative, std::string_view whole, std::string_view fraction,
                                         std::int64_t exponent)
{
    const long double zero = negative ? -0.0L : 0.0L;
    std::string digits;
    digits.reserve(whole.size() + fraction.size());
    digits.append(whole).append(fraction);
    const auto firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant == std::string::npos)
        return zero;

    // With the leading zeros gone the value is 0.d... x 10^scale, d != 0, so it lies
    // in [10^(scale-1), 10^scale).
    const std::int64_t scale = std::int64_t(whole.size()) - std::int64_t(firstSignificant) + exponent;
    if (scale - 1 > std::numeric_limits<long double>::max_exponent10)
        return std::nullopt;
    if (scale < std::numeric_limits<long double>::min_exponent10)
        return zero;

    std::string normalised = negative ? "-0." : "0.";
    normalised.append(digits, firstSignificant).append("e");
    char scaleText[24];
    normalised.append(scaleText, std::to_chars(std::begin(scaleText), std::end(scaleText), scale).ptr);

    long double value = 0;
    const char* const end = normalised.data() + normalised.size();
    const auto result = std::from_chars(normalised.data(), end, value);
    if (result.ec == std::errc::result_out_of_range)
        // from_chars refuses subnormals as well as overflow.
        return scale > 0 ? std::nullopt : std::optional<long double>(zero);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

std::string formatSingle(float value, std::string_view decimalSeparator)
{
    return formatGeneral(value, 7, decimalSeparator);
}

std::string formatDouble(double value, std::string_view decimalSeparator)
{
    return formatGeneral(value, 15, decimalSeparator);
}

std::optional<long double> parseExtended(std::string_view text, std::string_view decimalSeparator)
{
    TextScanner scanner(text);
    scanner.skipSpaces();
    const bool negative = scanner.takeSign();
    const std::string_view whole = scanner.takeDigits();
    std::string_view fraction;
    if (scanner.take(separatorOrPoint(decimalSeparator)))
        fraction = scanner.takeDigits();
    if (whole.empty() && fraction.empty())
        return std::nullopt;

    std::int64_t exponent = 0;
    if (scanner.takeAnyOf('E', 'e')) {
        const bool negativeExponent = scanner.takeSign();
        const std::string_view exponentDigits = scanner.takeDigits();
        if (exponentDigits.empty())
            return std::nullopt;
        exponent = saturatedExponent(exponentDigits);
        if (negativeExponent)
            exponent = -exponent;
    }

    scanner.skipSpaces();
    if (!scanner.atEnd())
        return std::nullopt;
    return extendedValue(negative, whole, fraction, exponent);
}

std::optional<std::int32_t> parseInteger(std::string_view text)
{
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    const char* const end = text.data() + text.size();

    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (!text.starts_with(prefix))
            continue;
        // from_chars takes no sign for an unsigned type and allows leading zeros;
        // it refuses a 33rd significant bit.
        std::uint32_t bits = 0;
        const auto result = std::from_chars(text.data() + prefix.size(), end, bits, 16);
        if (result.ec != std::errc() || result.ptr != end)
            return std::nullopt;
        return static_cast<std::int32_t>(bits); // two's complement
    }

    // from_chars reads "-" itself but no "+"; after a "+" a digit must follow, so
    // that "+-5" is not taken for -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || !isDigit(text.front()))
            return std::nullopt;
    }
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), end, value, 10);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> truncateToInt32(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    if (whole < double(std::numeric_limits<std::int32_t>::min()) ||
        whole > double(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(whole);
}

std::string formatInt(std::int64_t value)
{
    char buffer[24];
    return std::string(buffer, std::to_chars(std::begin(buffer), std::end(buffer), value).ptr);
}

} // namespace kalvix::numbers
