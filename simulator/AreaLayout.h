// Where the controller's two areas lie in the holding registers this station
// serves, and how a 32-bit value is split over two registers.
#pragma once

#include "driver/RegisterMap.h"

#include <algorithm>

namespace heatnode {

// Registers set aside for each area: room for every reading and command
// (the flag area's last command ends at byte 92) and some to spare.
inline constexpr int areaRegisters = 100;
inline constexpr int maxAreaBase = 65536 - areaRegisters;

struct AreaLayout
{
    int flagBase = kalvix::registermap::defaultFlagBase;
    int valueBase = kalvix::registermap::defaultValueBase;
    kalvix::registermap::WordOrder order = kalvix::registermap::defaultWordOrder;

    int flagRegister(int byteOffset) const { return kalvix::registermap::registerOf(flagBase, byteOffset); }
    int valueRegister(int byteOffset) const { return kalvix::registermap::registerOf(valueBase, byteOffset); }

    // Registers 0 up to the end of the higher area are served; those between and
    // around the areas read as zero and take writes.
    int registerCount() const { return std::max(flagBase, valueBase) + areaRegisters; }
};

} // namespace heatnode
