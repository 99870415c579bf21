// A 32-bit millisecond tick counter: it wraps every 2^32 ms (about 49.7 days),
// so intervals are taken as differences modulo 2^32.
#pragma once

#include <cstdint>

namespace kalvix {

std::uint32_t tickCount();

} // namespace kalvix
