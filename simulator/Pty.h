// A pseudo-terminal for the RTU line and the symlink that names it, and closing
// descriptors. Pty_posix.cpp is the POSIX side; another system replaces only it.
#pragma once

#include <string>

namespace heatnode {

struct PseudoTerminal
{
    int master = -1;
    int keepAlive = -1; // our own hold on the slave side (see Pty_posix.cpp)
    std::string slavePath;
};

// A raw pseudo-terminal; throws std::runtime_error.
PseudoTerminal openPseudoTerminal();
void closePseudoTerminal(PseudoTerminal& terminal);

// Closing the master discards what the client has not read yet, so before going
// away on purpose give it up to timeoutMs to take the last answer.
void waitUntilTaken(const PseudoTerminal& terminal, int timeoutMs);

// Makes link a symlink to target, replacing an old symlink there; throws
// std::runtime_error when something else is in the way.
void linkPath(const std::string& link, const std::string& target);

// Removes link if it is still a symlink to target.
void unlinkPath(const std::string& link, const std::string& target);

void closeDescriptor(int descriptor);

} // namespace heatnode
