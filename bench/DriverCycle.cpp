/*
 * Runs one poll cycle against the driver interface: each block is read first, then its entries are
 * fetched one by one. The calls are the point, so the fetched values are discarded.
 */
#include "DriverCycle.h"

#include "link/Connect.h"
#include "link/ProcessDataMap.h"
#include "platform/automation/OleError.h"

#include <stdexcept>

namespace bench {

using namespace kalvix;
using automation::OleCheck;

namespace {

void readBlock(IKorlink& driver, const datamap::Block& block)
{
    Variant result;
    OleCheck(driver.ReadData(block.area, block.start, block.length, &result));
    // A call can succeed and still leave no array, which OleCheck would not notice.
    if (!result.isArray())
        throw std::runtime_error("the driver brought no block from area " + std::to_string(block.area));
}

void fetch(IKorlink& driver, std::int32_t offset, std::int32_t type)
{
    Variant value;
    OleCheck(driver.GetValue(offset, type, &value));
}

} // namespace

automation::ComPtr<IKorlink> connectedDriver(const std::string& connectionText)
{
    automation::ComPtr<IKorlink> driver;
    connectDriver(driver, connectionText, "1");
    return driver;
}

void driverCycle(IKorlink& driver)
{
    readBlock(driver, datamap::valueBlock);
    for (const auto& reading : datamap::valueReadings)
        fetch(driver, reading.offset, datamap::typeR4);
    // The clock fields are fetched right after the value readings, before ReadData asks for the
    // flag block.
    for (const std::int32_t offset : {datamap::hoursMinutesOffset, datamap::secondsOffset,
                                      datamap::dayMonthOffset, datamap::yearOffset})
        fetch(driver, offset, datamap::typeR4);

    readBlock(driver, datamap::flagBlock);
    // Flags are asked for as typeI4, the values above as typeR4.
    for (const auto& flag : datamap::flagReadings)
        fetch(driver, flag.offset, datamap::typeI4);
}

} // namespace bench
