/*
 * Lets a signal end a wait without a race: the handler sets a flag and writes a byte to a pipe
 * whose read end is polled alongside the caller's descriptors. The byte is not read back, so once
 * a stop is asked for, later waits return at once. Install the handlers first.
 */
#include "Events.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace heatnode {

namespace {

std::atomic<bool> stopFlag{false};
int wakeRead = -1;
int wakeWrite = -1;

extern "C" void onStopSignal(int)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    stopFlag = true;
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = write(wakeWrite, &byte, 1);
    }
    errno = saved;
}

} // namespace

void installStopHandlers()
{
    if (wakeRead < 0) {
        int ends[2];
        // Non-blocking, so a full pipe cannot hold up the handler.
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead = ends[0];
            wakeWrite = ends[1];
        }
    }
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested()
{
    return stopFlag;
}

std::vector<bool> waitReadable(const std::vector<int>& descriptors, int timeoutMs)
{
    std::vector<pollfd> watched;
    for (const int descriptor : descriptors)
        watched.push_back({descriptor, POLLIN, 0});
    // Goes last, so that watched[i] still matches descriptors[i].
    if (wakeRead >= 0)
        watched.push_back({wakeRead, POLLIN, 0});

    std::vector<bool> ready(descriptors.size(), false);
    // A signal landing after this check still ends the poll through its byte.
    if (stopRequested())
        return ready;
    if (poll(watched.data(), watched.size(), timeoutMs) <= 0)
        return ready; // timeout, or EINTR from a signal
    for (std::size_t i = 0; i < descriptors.size(); ++i)
        ready[i] = (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return ready;
}

void pauseFor(int milliseconds)
{
    if (wakeRead < 0) {
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return;
    }
    pollfd wake{wakeRead, POLLIN, 0};
    if (!stopRequested())
        poll(&wake, 1, milliseconds);
}

} // namespace heatnode
