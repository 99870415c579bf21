/*
 * Cuts the steady clock to 32 bits; changes to the wall clock leave intervals unharmed.
 */
#include "platform/TickCounter.h"

#include <chrono>

namespace kalvix {

std::uint32_t tickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}

} // namespace kalvix
