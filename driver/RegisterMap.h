// How the controller's areas lie in Modbus holding registers. The driver's
// defaults, the simulated heating node and the tests share this one header.
//
//   register = base(area) + byte offset / 2
//
// The flag area starts at register 0, the value area at register 1000. A 32-bit
// value takes two registers; by default the high word comes first.
#pragma once

#include <cstdint>

namespace kalvix::registermap {

inline constexpr int defaultFlagBase = 0;
inline constexpr int defaultValueBase = 1000;
inline constexpr int registersPerArea = 1000; // base(area) = 1000 x area by default

enum class WordOrder { HighFirst, LowFirst };
inline constexpr WordOrder defaultWordOrder = WordOrder::HighFirst;

inline constexpr int registerOf(int base, int byteOffset) { return base + byteOffset / 2; }
inline constexpr int registerCount(int byteLength) { return (byteLength + 1) / 2; }

// 32-bit words to and from two registers in the given word order.
inline void packWord(std::uint32_t word, WordOrder order, std::uint16_t out[2])
{
    const auto high = static_cast<std::uint16_t>(word >> 16);
    const auto low = static_cast<std::uint16_t>(word & 0xFFFFu);
    out[0] = order == WordOrder::HighFirst ? high : low;
    out[1] = order == WordOrder::HighFirst ? low : high;
}

inline std::uint32_t unpackWord(const std::uint16_t in[2], WordOrder order)
{
    const std::uint32_t first = in[0];
    const std::uint32_t second = in[1];
    return order == WordOrder::HighFirst ? (first << 16) | second : (second << 16) | first;
}

} // namespace kalvix::registermap
