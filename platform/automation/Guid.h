// Class and interface identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvix::automation {

struct GUID
{
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;

// "{0FF16D7A-51D7-45F7-80F2-B97DB91563C0}", braces optional, either case.
std::optional<GUID> parseGuid(std::string_view text);
// Upper-case, with braces.
std::string formatGuid(const GUID& guid);

} // namespace kalvix::automation
