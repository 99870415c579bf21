// A local date and time broken into fields, and the conversions to and from the
// system's seconds count (LocalTime_posix.cpp holds the operating-system part).
#pragma once

#include <ctime>

namespace heatnode {

struct CalendarTime
{
    int year = 1970;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};

// The local calendar time of a system time.
CalendarTime localCalendar(std::time_t time);

// The system time of a local calendar time; fields out of range are normalised
// as mktime does (day 32 is the 1st of the next month).
std::time_t fromLocalCalendar(const CalendarTime& calendar);

} // namespace heatnode
