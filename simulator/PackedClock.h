// The controller's clock as it reports it in the value area: hours and minutes as
// one number h + m/100 (8.05 is 8:05), day and month the same way (24.12), whole
// seconds and the year.
#pragma once

#include "CalendarTime.h"

namespace heatnode {

struct PackedClock
{
    float hoursMinutes = 0;
    float dayMonth = 0;
    float seconds = 0;
    float year = 0;
};

PackedClock packClock(const CalendarTime& time);

} // namespace heatnode
