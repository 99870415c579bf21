/*
 * Paces the poll loop on a condition variable; the wake flag is never reset, so after one wake()
 * every later wait returns at once.
 */
#include "monitor/PollClock.h"

#include "platform/TickCounter.h"

#include <chrono>

namespace kalvix {

std::uint32_t SystemPollClock::tickCount() { return kalvix::tickCount(); }

void SystemPollClock::wait(std::uint32_t ms)
{
    std::unique_lock guard(lock_);
    woken_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return wakeRequested_; });
}

void SystemPollClock::wake()
{
    {
        std::lock_guard guard(lock_);
        wakeRequested_ = true;
    }
    woken_.notify_all();
}

} // namespace kalvix
