/*
 * Converts between 32-bit values, register pairs and byte blocks. The word order decides which
 * register holds the high half, while the bytes within a register stay high first, so
 * bytesOfRegisters and wordAt must agree on that.
 */
#include "driver/ValuePacking.h"

#include <bit>

namespace kalvix::korlink {

// 0x12345678 gives {0x1234, 0x5678} with HighFirst and {0x5678, 0x1234} with LowFirst.
std::array<std::uint16_t, 2> registersOfWord(std::uint32_t word, WordOrder order)
{
    std::array<std::uint16_t, 2> registers{};
    registermap::packWord(word, order, registers.data());
    return registers;
}

std::uint32_t wordOfRegisters(std::uint16_t first, std::uint16_t second, WordOrder order)
{
    const std::uint16_t registers[2] = {first, second};
    return registermap::unpackWord(registers, order);
}

// Copies the bits without converting the number: 1.0f becomes 0x3F800000.
std::uint32_t wordOfSingle(float value) { return std::bit_cast<std::uint32_t>(value); }

float singleOfWord(std::uint32_t word) { return std::bit_cast<float>(word); }

std::vector<std::uint8_t> bytesOfRegisters(std::span<const std::uint16_t> registers)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(registers.size() * 2);
    for (const std::uint16_t r : registers) {
        bytes.push_back(static_cast<std::uint8_t>(r >> 8));
        bytes.push_back(static_cast<std::uint8_t>(r & 0xFF));
    }
    return bytes;
}

std::uint32_t wordAt(std::span<const std::uint8_t> block, std::size_t offset, WordOrder order)
{
    // Rebuilds one register from its two bytes: 0x12, 0x34 gives 0x1234.
    const auto reg = [&](std::size_t at) {
        return static_cast<std::uint16_t>((block[at] << 8) | block[at + 1]);
    };
    return wordOfRegisters(reg(offset), reg(offset + 2), order);
}

} // namespace kalvix::korlink
