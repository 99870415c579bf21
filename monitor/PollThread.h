// The poll thread: once a second it reads the value block and the flag block
// through the driver, decodes them and sends the texts and lamps to the sink,
// until `running` is cleared.
#pragma once

#include "link/KorlinkLib_TLB.h"
#include "monitor/PollClock.h"
#include "monitor/ReadingSink.h"
#include "platform/DecimalSeparator.h"

#include <atomic>
#include <mutex>

namespace kalvix {

inline constexpr std::uint32_t pollPeriodMs = 1000;

// What the poll thread shares with the window. Everything outlives the thread:
// the window joins it before any of it is destroyed.
struct PollContext
{
    const std::atomic<bool>& running;
    IKorlink& driver;                // set before the thread starts, never changed
    std::mutex& driverLock;          // held around every driver call of both threads
    ReadingSink& sink;
    PollClock& clock;
    const DecimalSeparator& decimalSeparator;
};

// The wait after a cycle that started at `t0` and ended at `now` (32-bit ticks).
std::uint32_t pollWait(std::uint32_t t0, std::uint32_t now);

// Runs cycles while `running` is set. Returns 0 when it finds `running` false;
// an error ends polling at that step: the sink hears pollFailed and the result
// is 1.
int pollThread(PollContext& context);

} // namespace kalvix
