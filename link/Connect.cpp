/*
 * Creates the driver object, hands it the connection text and then the station address, and turns
 * each failure into an exception.
 */
#include "link/Connect.h"

#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/Utf16.h"
#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/OleError.h"

namespace kalvix {

using namespace automation;

std::int32_t stationAddress(const std::string& text)
{
    if (const auto value = numbers::parseInteger(text))
        return *value;
    throw EConvertError("'" + text + "' is not a valid integer value");
}

void connectDriver(ComPtr<IKorlink>& driver, const std::string& connectionText,
                   const std::string& addressText)
{
    const ComPtr<IDispatch> created = CreateOleObject(korlinkProgId);

    // Cleared only once creation has succeeded, so an exception from creation leaves the caller's
    // driver in place.
    driver.reset();
    if (FAILED(created.as(IID_IKorlink, driver)))
        throw EIntfCastError("Interface not supported");

    const std::u16string connection = toUtf16(connectionText);
    OleCheck(driver->SetConnection(connection.empty() ? nullptr : connection.c_str()));

    // Parsed after the connection is set, so a bad address throws with `driver` already holding
    // the new object.
    const std::int32_t address = stationAddress(addressText);
    OleCheck(driver->SetStationAddress(address));
}

} // namespace kalvix
