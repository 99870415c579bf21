// The "Nastav" commands: a typed number written as one single to the value area.
#pragma once

#include "link/KorlinkLib_TLB.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kalvix {

// The text of a setpoint edit box as the single that is written. Raises
// EConvertError for a text that is no number, EVariantError above single range,
// EOverflow above double range.
float setpointValue(const std::string& text, std::string_view decimalSeparator);

// Converts `text` and writes it at `offset` of the value area with one WriteData,
// holding `driverLock` for the call. Nothing is written when the text fails.
void writeSetpoint(IKorlink& driver, std::mutex& driverLock, std::int32_t offset,
                   const std::string& text, std::string_view decimalSeparator);

} // namespace kalvix
