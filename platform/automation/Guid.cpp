/*
 * Converts identifiers between their 36-character hexadecimal text form and the GUID fields.
 * Parsing works by fixed positions and fails as a whole on the first bad field; formatting emits
 * the same layout, so its output parses back to an equal value.
 */
#include "platform/automation/Guid.h"

#include <charconv>

namespace kalvix::automation {

namespace {

template <typename T>
bool hexField(std::string_view text, std::size_t pos, std::size_t digits, T& out)
{
    // Bounds are checked before the pointers are formed.
    if (pos + digits > text.size())
        return false;
    const char* first = text.data() + pos;
    const char* last = first + digits;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value, 16);
    // Stopping early means a non-hex character: "12G4" parses only "12" and is refused.
    if (ec != std::errc{} || end != last)
        return false;
    out = static_cast<T>(value);
    return true;
}

} // namespace

std::optional<GUID> parseGuid(std::string_view text)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    GUID g;
    bool ok = hexField(text, 0, 8, g.data1) && hexField(text, 9, 4, g.data2) &&
              hexField(text, 14, 4, g.data3) && hexField(text, 19, 2, g.data4[0]) &&
              hexField(text, 21, 2, g.data4[1]);
    // Two digits per byte from position 24: i = 5 reads position 34 into data4[7].
    for (std::size_t i = 0; ok && i < 6; ++i)
        ok = hexField(text, 24 + 2 * i, 2, g.data4[2 + i]);
    if (!ok)
        return std::nullopt;
    return g;
}

std::string formatGuid(const GUID& g)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "{";
    auto put = [&](std::uint64_t value, int width) {
        // Highest digit first, keeping leading zeros: 0x1F at width 4 gives "001F".
        for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
            out += digits[(value >> shift) & 0xF];
    };
    put(g.data1, 8);
    out += '-';
    put(g.data2, 4);
    out += '-';
    put(g.data3, 4);
    out += '-';
    put(g.data4[0], 2);
    put(g.data4[1], 2);
    out += '-';
    for (std::size_t i = 2; i < 8; ++i)
        put(g.data4[i], 2);
    out += '}';
    return out;
}

} // namespace kalvix::automation
