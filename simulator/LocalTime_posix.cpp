/*
 * Converts between time_t and calendar fields by way of struct tm, which counts years from 1900
 * and months from 0: July 2024 is tm_year 124 and tm_mon 6.
 */
#include "CalendarTime.h"

namespace heatnode {

CalendarTime localCalendar(std::time_t time)
{
    std::tm fields{};
    // Fills the caller's struct, not a shared static one.
    localtime_r(&time, &fields);
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
            fields.tm_hour, fields.tm_min, fields.tm_sec};
}

std::time_t fromLocalCalendar(const CalendarTime& calendar)
{
    std::tm fields{};
    fields.tm_year = calendar.year - 1900;
    fields.tm_mon = calendar.month - 1;
    fields.tm_mday = calendar.day;
    fields.tm_hour = calendar.hour;
    fields.tm_min = calendar.minute;
    fields.tm_sec = calendar.second;
    fields.tm_isdst = -1; // let the zone rules decide
    return std::mktime(&fields);
}

} // namespace heatnode
