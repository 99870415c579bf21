// The mode switches: a pair of 32-bit flag words written in one call.
#pragma once

#include "link/KorlinkLib_TLB.h"
#include "link/ProcessDataMap.h"

#include <mutex>

namespace kalvix {

// Writes the pair as an array of two VT_UI4 (bounds 0 to 1) at its offset of the
// flag area with one WriteData, holding `driverLock` for the call.
void writeModeSwitch(IKorlink& driver, std::mutex& driverLock, const datamap::ElementPair& pair);

} // namespace kalvix
