// The driver as the panel has it: created through the component registry by its
// ProgID, connected by a connection text, and one poll cycle's worth of calls.
#pragma once

#include "link/KorlinkLib_TLB.h"

#include <string>

namespace bench {

// Raises the panel's own errors (EOleException, ...) when it cannot be had.
kalvix::automation::ComPtr<kalvix::IKorlink> connectedDriver(const std::string& connectionText);

// ReadData of the value block and its eleven values, ReadData of the flag block
// and its nine flags, in the poll cycle's order. Throws std::runtime_error when
// a block does not come back.
void driverCycle(kalvix::IKorlink& driver);

} // namespace bench
