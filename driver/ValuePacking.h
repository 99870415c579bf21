// 32-bit values in holding registers, and register blocks as bytes.
//
// A block travels as the bytes of its registers in address order, each register
// high byte first (as on the wire). A 32-bit value takes two registers, in the
// word order of the line: HighFirst puts bits 31..16 in the lower register.
// Singles are IEEE 754 bit patterns; nothing here relies on libmodbus's float
// helpers (its 3.1.6 setters swap the bytes of each register).
#pragma once

#include "driver/RegisterMap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kalvix::korlink {

using registermap::WordOrder;

std::array<std::uint16_t, 2> registersOfWord(std::uint32_t word, WordOrder order);
std::uint32_t wordOfRegisters(std::uint16_t first, std::uint16_t second, WordOrder order);

std::uint32_t wordOfSingle(float value);
float singleOfWord(std::uint32_t word);

std::vector<std::uint8_t> bytesOfRegisters(std::span<const std::uint16_t> registers);

// The 32-bit value whose two registers start at byte `offset` (even) of a block;
// the caller keeps offset + 4 within it.
std::uint32_t wordAt(std::span<const std::uint8_t> block, std::size_t offset, WordOrder order);

} // namespace kalvix::korlink
