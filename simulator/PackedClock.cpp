#include "PackedClock.h"

namespace heatnode {

PackedClock packClock(const CalendarTime& time)
{
    // Each is the nearest single to the decimal, as a controller would hold it.
    return {static_cast<float>(time.hour + time.minute / 100.0),
            static_cast<float>(time.day + time.month / 100.0),
            static_cast<float>(time.second),
            static_cast<float>(time.year)};
}

} // namespace heatnode
