// The station-address rule against a plain reference reading of the same rule.
#include "platform/Numbers.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace {

// Reads the text with two regular expressions and then range checks, giving nullopt for whatever
// fits neither form; the fuzz entry aborts when parseInteger disagrees, whether on the value or on
// the refusal.
std::optional<std::int32_t> reference(const std::string& text)
{
    static const std::regex decimal("^ *([+-]?)([0-9]+)$");
    static const std::regex hex("^ *(\\$|0x|0X|x|X)([0-9a-fA-F]+)$");
    std::smatch m;
    if (std::regex_match(text, m, decimal)) {
        std::string digits = m[2].str();
        // Zeros go before the length check, but one digit is kept: for "000" the search gives
        // npos, min picks 2 and "0" remains. Ten digits at most then fit a long long.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        if (digits.size() > 10)
            return std::nullopt;
        long long v = std::stoll(digits);
        if (m[1] == "-")
            v = -v;
        if (v < INT32_MIN || v > INT32_MAX)
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    if (std::regex_match(text, m, hex)) {
        std::string digits = m[2].str();
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
        if (digits.size() > 8)
            return std::nullopt;
        // Eight hex digits fill 32 bits, so $FFFFFFFF becomes -1 instead of being refused.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16)));
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos)
        return 0;
    if (kalvix::numbers::parseInteger(text) != reference(text))
        std::abort();
    return 0;
}
