// The poll loop's clock and wait, injectable so that pacing is tested without
// real seconds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kalvix {

class PollClock
{
public:
    virtual ~PollClock() = default;
    // 32-bit milliseconds, wrapping.
    virtual std::uint32_t tickCount() = 0;
    // Waits `ms` milliseconds, or less once wake() has been called.
    virtual void wait(std::uint32_t ms) = 0;
    virtual void wake() = 0;
};

// The real clock: the system tick counter and a wait that wake() cuts short.
class SystemPollClock final : public PollClock
{
public:
    std::uint32_t tickCount() override;
    void wait(std::uint32_t ms) override;
    void wake() override;

private:
    std::mutex lock_;
    std::condition_variable woken_;
    bool wakeRequested_ = false;
};

} // namespace kalvix
