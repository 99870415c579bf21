// Follows heatnode-sim's request log (one JSON line per request received) and
// notes when each line appeared, woken by inotify, so that a benchmark sees the
// moment a request reached the station.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace bench {

struct LoggedRequest
{
    std::string line;
    std::chrono::steady_clock::time_point seen;
    int function = 0;
    int address = -1;
    int count = -1;
};

class RequestLogWatch
{
public:
    // Follows `path` from its present end. Throws std::runtime_error when the
    // file cannot be watched.
    explicit RequestLogWatch(const std::string& path);
    ~RequestLogWatch();
    RequestLogWatch(const RequestLogWatch&) = delete;
    RequestLogWatch& operator=(const RequestLogWatch&) = delete;

    // The next line, or nothing when none came within `timeout`.
    std::optional<LoggedRequest> next(std::chrono::milliseconds timeout);

    // The next request with this function code (and address, unless -1),
    // passing over others.
    std::optional<LoggedRequest> nextOf(int function, int address, std::chrono::milliseconds timeout);

    // Forgets every line written so far.
    void skipToEnd();

private:
    bool readMore();
    void closeAll();

    int file_ = -1;
    int notify_ = -1;
    std::string pending_;
};

} // namespace bench
