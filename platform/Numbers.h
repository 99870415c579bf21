// Number texts that follow the operator's decimal separator and nothing else.
//
// Qt calls setlocale() at start, so printf/strtod would quietly follow LC_NUMERIC.
// Everything here goes through std::to_chars / std::from_chars, which ignore the C
// library's locale; the separator is always an argument. It is one character in
// UTF-8 and may take several bytes (U+066B is two); an empty one counts as ".".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvix::numbers {

// A single as a reading shows it: the float's own value rounded to nearest at seven
// significant digits (an exact tie goes to the even digit), no trailing zeros, no
// grouping. Exponent form when the decimal exponent after rounding is below -4 or at
// least 7: "1E+20", "1,5E-05". Zero of either sign is "0". Not finite: "INF",
// "-INF", "NAN" (a NaN's sign bit is not shown).
std::string formatSingle(float value, std::string_view decimalSeparator);

// The same for a double at fifteen significant digits; exponent form below -4 or
// from 15 on.
std::string formatDouble(double value, std::string_view decimalSeparator);

// A setpoint text as a number, the whole text or nothing:
//   spaces, [+|-], mantissa, [E|e [+|-] digits], spaces
// where spaces are U+0020 only and the mantissa is digits with an optional fraction
// after the separator. The mantissa needs a digit on one side of the separator but
// not on both: ",5" is 0.5 and "5," is 5, as people type them. No grouping, no
// second separator, no tabs.
// The value is rounded once, to long double (80-bit extended). A magnitude beyond
// it (about 1.19E4932) is not a number (nullopt); one below its smallest normal
// value (about 3.36E-4932) gives a zero of the written sign. Exponents of any
// length are read without overflow.
std::optional<long double> parseExtended(std::string_view text, std::string_view decimalSeparator);

// A station-address text as a 32-bit integer, the whole text or nothing:
//   spaces, then [+|-] decimal digits in -2147483648..2147483647,
//            or a prefix "$", "x", "X", "0x", "0X" and hex digits (either case)
// where spaces are U+0020 only and nothing may follow the digits. A hex number has
// at most 32 significant bits (leading zeros are free) and is read as two's
// complement, so "$FFFFFFFF" is -1. A sign cannot precede a hex prefix.
std::optional<std::int32_t> parseInteger(std::string_view text);

// The integer part of a finite value (truncated toward zero) when it fits int32.
std::optional<std::int32_t> truncateToInt32(double value);

// Plain decimal text of an integer: "-5", "0", "2024".
std::string formatInt(std::int64_t value);

} // namespace kalvix::numbers
