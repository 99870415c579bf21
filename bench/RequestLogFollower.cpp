/*
 * Moves log lines from a watch into a queue on a background thread, which nextOf() and clear()
 * then use under lock_. The thread is the last member, so it starts after everything it touches
 * has been built.
 */
#include "RequestLogFollower.h"

namespace bench {

RequestLogFollower::RequestLogFollower(const std::string& path)
    : watch_(path), thread_([this] { follow(); })
{
}

RequestLogFollower::~RequestLogFollower()
{
    stop_ = true;
    thread_.join();
}

void RequestLogFollower::follow()
{
    while (!stop_) {
        // The 50 ms limit bounds how long the destructor waits for stop_ to be noticed.
        if (auto line = watch_.next(std::chrono::milliseconds(50))) {
            std::lock_guard guard(lock_);
            lines_.push_back(std::move(*line));
            arrived_.notify_all();
        }
    }
}

std::optional<LoggedRequest> RequestLogFollower::nextOf(int function, int address,
                                                        std::chrono::milliseconds timeout)
{
    // A fixed deadline, so lines that do not match cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock guard(lock_);
    for (;;) {
        while (!lines_.empty()) {
            LoggedRequest line = std::move(lines_.front());
            // Lines passed over are gone for later calls too, so ask in order of arrival.
            lines_.pop_front();
            if (line.function == function && (address < 0 || line.address == address))
                return line;
        }
        if (arrived_.wait_until(guard, deadline) == std::cv_status::timeout && lines_.empty())
            return std::nullopt;
    }
}

void RequestLogFollower::clear()
{
    std::lock_guard guard(lock_);
    lines_.clear();
}

} // namespace bench
