/*
 * Passes bytes between a station's terminal and a new pseudo-terminal, on one thread that sleeps
 * in poll(). The constructor opens all descriptors before it starts that thread, so run() finds
 * them ready and needs no lock. The byte counters, which callers may read meanwhile, are atomic.
 * The destructor wakes the thread through a pipe, joins it and then closes the descriptors.
 */
#include "ByteRelay.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace bench {

namespace {

std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// No echo, no line editing, no translation: the bytes of a frame pass as they are.
void makeRaw(int terminal)
{
    termios settings{};
    if (tcgetattr(terminal, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(terminal, TCSANOW, &settings);
    }
}

// write() may take only part of the data: if 5 of 8 bytes go out, data moves on by 5 and the loop
// offers the other 3. An interrupted call is repeated; on another error the rest is dropped and
// the caller is not told.
void writeAll(int to, const char* data, std::size_t size)
{
    while (size > 0) {
        const auto n = write(to, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace

ByteRelay::ByteRelay(const std::string& stationPath)
{
    try {
        station_ = open(stationPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (station_ < 0)
            throw systemError("cannot open " + stationPath);
        makeRaw(station_);

        driverMaster_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[256];
        if (driverMaster_ < 0 || grantpt(driverMaster_) != 0 || unlockpt(driverMaster_) != 0
            || ptsname_r(driverMaster_, name, sizeof name) != 0)
            throw systemError("cannot create a pseudo-terminal");
        driverPath_ = name;
        driverSlave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (driverSlave_ < 0)
            throw systemError("cannot open " + driverPath_);
        makeRaw(driverSlave_);

        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw systemError("cannot make a pipe");
        wakeRead_ = ends[0];
        wakeWrite_ = ends[1];
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so what is already
        // open is closed here.
        closeAll();
        throw;
    }
    thread_ = std::thread([this] { run(); });
}

// The byte makes wakeRead_ readable, which ends run(). Closing must wait for the join, since the
// thread may still be using the descriptors.
ByteRelay::~ByteRelay()
{
    const char byte = 1;
    [[maybe_unused]] const auto written = write(wakeWrite_, &byte, 1);
    thread_.join();
    closeAll();
}

// Works at any stage of construction: -1 marks a descriptor that was never opened or is already
// closed.
void ByteRelay::closeAll()
{
    for (int* descriptor : {&driverMaster_, &driverSlave_, &station_, &wakeRead_, &wakeWrite_}) {
        if (*descriptor >= 0)
            close(*descriptor);
        *descriptor = -1;
    }
}

// Counted before they are passed on, so that once the driver has its answer the
// counts already hold every byte of the exchange.
void ByteRelay::run()
{
    char buffer[512];
    for (;;) {
        pollfd watched[3] = {{driverMaster_, POLLIN, 0}, {station_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // There is no timeout, so an idle relay leaves this call only for traffic, a hang-up or
        // the wake pipe.
        if (poll(watched, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[2].revents != 0)
            return;
        // The station went away: nothing more will pass.
        if ((watched[1].revents & (POLLHUP | POLLERR)) && !(watched[1].revents & POLLIN))
            return;
        // One pass moves at most 512 bytes each way; anything left makes the next poll() return at
        // once.
        if (watched[0].revents & POLLIN) {
            const auto n = read(driverMaster_, buffer, sizeof buffer);
            if (n > 0) {
                toStation_ += static_cast<std::uint64_t>(n);
                writeAll(station_, buffer, static_cast<std::size_t>(n));
            }
        }
        if (watched[1].revents & POLLIN) {
            const auto n = read(station_, buffer, sizeof buffer);
            if (n > 0) {
                fromStation_ += static_cast<std::uint64_t>(n);
                writeAll(driverMaster_, buffer, static_cast<std::size_t>(n));
            }
        }
    }
}

} // namespace bench
