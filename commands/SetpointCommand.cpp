/*
 * Turns typed text into a single and writes it to the value area. Conversion comes first, so a bad
 * text throws before the lock is taken or the driver is called.
 */
#include "commands/SetpointCommand.h"

#include "link/ProcessDataMap.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/automation/OleError.h"

#include <cfloat>
#include <cmath>

namespace kalvix {

using namespace automation;

float setpointValue(const std::string& text, std::string_view decimalSeparator)
{
    const auto extended = numbers::parseExtended(text, decimalSeparator);
    if (!extended)
        throw EConvertError("'" + text + "' is not a valid floating point value");
    // Checked before narrowing to double. With an 80-bit long double, 1e400 stops here, while 1e39
    // passes and is refused by the VT_R4 conversion below.
    if (std::fabs(*extended) > static_cast<long double>(DBL_MAX))
        throw EOverflow("Floating point overflow");

    // Held as a double, then rounded to the nearest single.
    const double value = static_cast<double>(*extended);
    Variant single;
    if (FAILED(VariantChangeTypeEx(single, Variant::fromR8(value), VT_R4, decimalSeparator)))
        throw EVariantError("Invalid variant type conversion");
    return single.r4();
}

void writeSetpoint(IKorlink& driver, std::mutex& driverLock, std::int32_t offset,
                   const std::string& text, std::string_view decimalSeparator)
{
    const Variant value = Variant::fromR4(setpointValue(text, decimalSeparator));
    std::lock_guard guard(driverLock);
    OleCheck(driver.WriteData(datamap::valueArea, offset, value));
}

} // namespace kalvix
