// heatnode-sim started as a child from the folder this benchmark runs from.
#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {

// A program built beside this one (the build tree's bin/).
std::string programBeside(const std::string& name);

struct RunningSimulator
{
    std::unique_ptr<ChildProcess> process;
    std::string where; // its first line: "127.0.0.1:PORT" or the pseudo-terminal's path
    int tcpPort = 0;   // for --tcp
};

// Starts heatnode-sim with `arguments` and waits for the line that says where it
// serves. Throws std::runtime_error when it does not say so within 5 s.
RunningSimulator startSimulator(const std::vector<std::string>& arguments);

// On a free loopback port, with `extra` options.
RunningSimulator startTcpSimulator(const std::vector<std::string>& extra = {});

} // namespace bench
