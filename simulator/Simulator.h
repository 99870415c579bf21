// Runs heatnode-sim as the options say: the heating node, its fault plan and
// request log, served on the chosen line until stopped. Returns the exit code;
// setup failures throw std::runtime_error.
#pragma once

#include "HeatNode.h"
#include "Options.h"

namespace heatnode {

// The node's settings for the options, the reported clock starting at
// clockStart (seconds since the epoch) unless the options fix it.
NodeSettings nodeSettings(const SimulatorOptions& options, double clockStart);

int runSimulator(const SimulatorOptions& options);

} // namespace heatnode
