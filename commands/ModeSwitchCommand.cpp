/*
 * Packs a pair of flag words into one array and hands it to the driver in a single locked write.
 */
#include "commands/ModeSwitchCommand.h"

#include "platform/automation/OleError.h"

namespace kalvix {

using namespace automation;

void writeModeSwitch(IKorlink& driver, std::mutex& driverLock, const datamap::ElementPair& pair)
{
    SafeArray words(VT_UI4, 0, 2);
    OleCheck(words.putElement<std::uint32_t>(0, pair.element0));
    OleCheck(words.putElement<std::uint32_t>(1, pair.element1));
    const Variant value = Variant::fromArray(std::move(words));

    // The array is built before locking, so the lock covers only the driver call.
    std::lock_guard guard(driverLock);
    OleCheck(driver.WriteData(datamap::flagArea, pair.offset, value));
}

} // namespace kalvix
