// Waiting for input and for the signal to stop. Events_posix.cpp is the POSIX
// side (poll, SIGINT/SIGTERM through a self-pipe); another system replaces only it.
#pragma once

#include <vector>

namespace heatnode {

// SIGINT and SIGTERM ask the simulator to stop; SIGPIPE is ignored.
void installStopHandlers();
bool stopRequested();

// Blocks until at least one of the descriptors has input (or has hung up), a stop
// is requested, or timeoutMs passes (-1: no limit). Says which are ready.
std::vector<bool> waitReadable(const std::vector<int>& descriptors, int timeoutMs = -1);

// Sleeps, but no longer than until a stop is requested.
void pauseFor(int milliseconds);

} // namespace heatnode
