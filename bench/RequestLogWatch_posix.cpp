/*
 * Follows a growing log file and hands over its lines one at a time as parsed requests. Text goes
 * from the file into pending_, which next() cuts at newlines; without a full line there, next()
 * reads more or sleeps on inotify until the file is modified. nextOf() filters what next() gives,
 * and skipToEnd() drops the backlog, so both share the same position in the log.
 */
#include "RequestLogWatch.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Reads the number straight after the key: for "count", the text "count":12, gives 12. from_chars
// skips no spaces and leaves value alone on failure, so a missing key, a space after the colon or
// a number too large for int gives -1.
int field(const std::string& line, const char* name)
{
    const std::string key = std::string("\"") + name + "\":";
    const auto at = line.find(key);
    if (at == std::string::npos)
        return -1;
    int value = -1;
    const char* from = line.data() + at + key.size();
    std::from_chars(from, line.data() + line.size(), value);
    return value;
}

} // namespace

RequestLogWatch::RequestLogWatch(const std::string& path)
{
    file_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (file_ < 0 || notify_ < 0 || inotify_add_watch(notify_, path.c_str(), IN_MODIFY) < 0) {
        const std::string reason = std::strerror(errno);
        // The destructor does not run when a constructor throws.
        closeAll();
        throw std::runtime_error("cannot follow " + path + ": " + reason);
    }
    lseek(file_, 0, SEEK_END);
}

RequestLogWatch::~RequestLogWatch()
{
    closeAll();
}

void RequestLogWatch::closeAll()
{
    if (file_ >= 0)
        close(file_);
    if (notify_ >= 0)
        close(notify_);
    file_ = notify_ = -1;
}

bool RequestLogWatch::readMore()
{
    char buffer[4096];
    bool got = false;
    for (;;) {
        const auto n = read(file_, buffer, sizeof buffer);
        if (n <= 0)
            return got;
        pending_.append(buffer, static_cast<std::size_t>(n));
        got = true;
    }
}

std::optional<LoggedRequest> RequestLogWatch::next(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
            LoggedRequest request;
            // The time the line is taken out of pending_, not the time it was written.
            request.seen = Clock::now();
            request.line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            request.function = field(request.line, "function");
            request.address = field(request.line, "address");
            request.count = field(request.line, "count");
            return request;
        }
        if (readMore())
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0)
            return std::nullopt;
        pollfd watched{notify_, POLLIN, 0};
        // The cast drops the fraction: 0.4 ms left becomes 0, and the added 1 makes poll sleep
        // instead of spin.
        if (poll(&watched, 1, static_cast<int>(left.count()) + 1) > 0) {
            char events[4096];
            // Emptied before the file is read again, so a write that comes later leaves a fresh
            // event and wakes the next poll.
            while (read(notify_, events, sizeof events) > 0) {
            }
        }
    }
}

// Requests that do not match are consumed on the way; a negative address matches every address.
std::optional<LoggedRequest> RequestLogWatch::nextOf(int function, int address,
                                                     std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        auto request = next(std::max(left, std::chrono::milliseconds(0)));
        if (!request)
            return std::nullopt;
        if (request->function == function && (address < 0 || request->address == address))
            return request;
    }
}

void RequestLogWatch::skipToEnd()
{
    readMore();
    // A line still being written stays, so that its end is not taken for a line.
    if (const auto newline = pending_.rfind('\n'); newline != std::string::npos)
        pending_.erase(0, newline + 1);
}

} // namespace bench
