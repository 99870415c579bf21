// The setpoint number rule: whatever converts must be a well-formed text, and
// read the same by an independent parser.
#include "commands/SetpointCommand.h"
#include "platform/Exceptions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <regex>
#include <sstream>
#include <string>

namespace {

const std::regex wellFormed("^ *[+-]?([0-9]+(,[0-9]*)?|,[0-9]+)([eE][+-]?[0-9]+)? *$");

float oracle(std::string text)
{
    if (const auto at = text.find(','); at != std::string::npos)
        text[at] = '.';
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    long double x = 0;
    in >> x;
    return static_cast<float>(static_cast<double>(x));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos || size > 200)
        return 0;
    const bool valid = std::regex_match(text, wellFormed);
    try {
        const float value = kalvix::setpointValue(text, ",");
        if (!valid || std::isnan(value))
            std::abort();
        // The stream parser gives up on exponents beyond its range; compare the rest.
        const float expected = oracle(text);
        if (std::isfinite(expected) && std::bit_cast<std::uint32_t>(expected) !=
                                           std::bit_cast<std::uint32_t>(value))
            std::abort();
    } catch (const kalvix::EConvertError& e) {
        if (e.message() != "'" + text + "' is not a valid floating point value")
            std::abort();
        // Only a well-formed text beyond extended range may be refused this way.
        if (valid && std::regex_search(text, std::regex("[eE][+-]?[0-9]{3,}")) == false)
            std::abort();
    } catch (const kalvix::Exception&) {
        if (!valid)
            std::abort();
    }
    return 0;
}
