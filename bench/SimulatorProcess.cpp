/*
 * Starts heatnode-sim as a child process and takes the first line it prints as the place where it
 * serves. startTcpSimulator() goes through startSimulator() and then reads the port number out of
 * that line.
 */
#include "SimulatorProcess.h"

#include "platform/DynamicLibrary.h"

#include <charconv>
#include <stdexcept>

namespace bench {

std::string programBeside(const std::string& name)
{
    return kalvix::executableDirectory() + "/" + name;
}

RunningSimulator startSimulator(const std::vector<std::string>& arguments)
{
    ChildOptions options;
    options.arguments = {programBeside("heatnode-sim")};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.captureOutput = true;

    RunningSimulator simulator;
    simulator.process = std::make_unique<ChildProcess>(options);
    const auto line = simulator.process->readFirstLine(std::chrono::seconds(5));
    if (!line)
        throw std::runtime_error("heatnode-sim did not say where it serves");
    simulator.where = *line;
    return simulator;
}

RunningSimulator startTcpSimulator(const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments{"--tcp", "127.0.0.1:0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    RunningSimulator simulator = startSimulator(arguments);

    const std::string& where = simulator.where;
    const auto colon = where.rfind(':');
    const char* end = where.data() + where.size();
    if (colon == std::string::npos
        || std::from_chars(where.data() + colon + 1, end, simulator.tcpPort).ptr != end
        || simulator.tcpPort <= 0)
        throw std::runtime_error("heatnode-sim gave no port: " + where);
    return simulator;
}

} // namespace bench
