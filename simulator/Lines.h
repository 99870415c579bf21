// The lines a station can serve on. Each prints where it listens as the first
// line of standard output, serves until a stop is asked for (or a fault option
// ends the run) and returns the exit code. Setup failures throw std::runtime_error.
#pragma once

#include "Options.h"
#include "Station.h"

namespace heatnode {

int serveTcp(const SimulatorOptions& options, Station& station);
int servePseudoTerminal(const SimulatorOptions& options, Station& station);
int serveSerial(const SimulatorOptions& options, Station& station);

} // namespace heatnode
