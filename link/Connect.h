// Opening the run's connection: create the driver from its ProgID, hand it the
// connection text and the station address. The window starts polling after.
#pragma once

#include "link/KorlinkLib_TLB.h"

#include <string>

namespace kalvix {

// Steps in order; the first failure raises and ends them. `driver` is released
// before the new object is queried, and holds the new object from then on, so a
// failure after that leaves it set (the next attempt releases it).
void connectDriver(automation::ComPtr<IKorlink>& driver, const std::string& connectionText,
                   const std::string& addressText);

// The station address text as a 32-bit integer; raises EConvertError
// "'%s' is not a valid integer value" with the text as typed.
std::int32_t stationAddress(const std::string& text);

} // namespace kalvix
