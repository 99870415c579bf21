#include "Pty.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace heatnode {

namespace {

std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

PseudoTerminal openPseudoTerminal()
{
    PseudoTerminal terminal;
    terminal.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.master < 0)
        throw systemError("cannot create a pseudo-terminal");
    char name[256];
    if (grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0
        || ptsname_r(terminal.master, name, sizeof name) != 0) {
        const auto error = systemError("cannot open the pseudo-terminal's slave side");
        closePseudoTerminal(terminal);
        throw error;
    }
    terminal.slavePath = name;

    // With no process holding the slave side, the master reports a hang-up on every
    // poll; holding it ourselves keeps the line quiet between clients.
    terminal.keepAlive = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.keepAlive < 0) {
        const auto error = systemError("cannot open " + terminal.slavePath);
        closePseudoTerminal(terminal);
        throw error;
    }
    // Raw: no echo, no line editing, no translation of the bytes of a frame.
    termios settings{};
    if (tcgetattr(terminal.keepAlive, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(terminal.keepAlive, TCSANOW, &settings);
    }
    return terminal;
}

void closePseudoTerminal(PseudoTerminal& terminal)
{
    closeDescriptor(terminal.keepAlive);
    closeDescriptor(terminal.master);
    terminal.keepAlive = -1;
    terminal.master = -1;
}

void waitUntilTaken(const PseudoTerminal& terminal, int timeoutMs)
{
    // What the master writes reaches the slave's queue a moment later, so an empty
    // queue means "taken" only once the answer has been seen there, or after a
    // short grace in case the client was quicker than we could look.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    const auto grace = start + std::chrono::milliseconds(100);
    bool seen = false;
    int unread = 0;
    while (Clock::now() < deadline && ioctl(terminal.keepAlive, TIOCINQ, &unread) == 0) {
        if (unread > 0)
            seen = true;
        else if (seen || Clock::now() > grace)
            return;
        usleep(2000);
    }
}

void linkPath(const std::string& link, const std::string& target)
{
    struct stat existing{};
    if (lstat(link.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode))
        throw std::runtime_error("will not replace " + link + ": it is not a symlink");
    // A new name first, then rename over the old link, so the link is never missing.
    const std::string fresh = link + ".new" + std::to_string(getpid());
    unlink(fresh.c_str());
    if (symlink(target.c_str(), fresh.c_str()) != 0)
        throw systemError("cannot create the link " + link);
    if (rename(fresh.c_str(), link.c_str()) != 0) {
        const auto error = systemError("cannot create the link " + link);
        unlink(fresh.c_str());
        throw error;
    }
}

void unlinkPath(const std::string& link, const std::string& target)
{
    char pointed[4096];
    const auto length = readlink(link.c_str(), pointed, sizeof pointed);
    if (length > 0 && std::string(pointed, static_cast<std::size_t>(length)) == target)
        unlink(link.c_str());
}

void closeDescriptor(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}

} // namespace heatnode
