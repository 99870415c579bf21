// How decoded values become what the window shows. Pure functions of their
// arguments: they may run on any thread.
#pragma once

#include "platform/automation/Variant.h"

#include <string>
#include <string_view>

namespace kalvix {

enum class Bulb { Off, On };

// Null and empty give the empty text; anything else the automation conversion
// to text with the given decimal separator.
std::string readingText(const automation::Variant& value, std::string_view decimalSeparator);

// "H:M:S" from hh.mm and seconds, "D.Mo.Y" from dd.mm and year, by truncation
// of each single's exact value.
std::string timeText(const automation::Variant& hoursMinutes, const automation::Variant& seconds);
std::string dateText(const automation::Variant& dayMonth, const automation::Variant& year);

// Zero is the dark lamp, anything else the lit one.
Bulb lampPicture(const automation::Variant& flag);

} // namespace kalvix
