// RequestLogWatch on a thread of its own, so that a request's arrival is noted
// while the thread that caused it is still busy (a click handler blocked in its
// driver call). The lines wait in a queue for whoever asks.
#pragma once

#include "RequestLogWatch.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace bench {

class RequestLogFollower
{
public:
    explicit RequestLogFollower(const std::string& path);
    ~RequestLogFollower();
    RequestLogFollower(const RequestLogFollower&) = delete;
    RequestLogFollower& operator=(const RequestLogFollower&) = delete;

    // As RequestLogWatch::nextOf, from the queue.
    std::optional<LoggedRequest> nextOf(int function, int address, std::chrono::milliseconds timeout);
    // Forgets every line seen so far.
    void clear();

private:
    void follow();

    RequestLogWatch watch_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<LoggedRequest> lines_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace bench
