// heatnode-sim: a simulated heating node on Modbus TCP, a pseudo-terminal or a
// serial line. See README.md for the options and the register map.
#include "Options.h"
#include "Simulator.h"

#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    heatnode::SimulatorOptions options;
    try {
        options = heatnode::parseOptions(arguments);
    } catch (const heatnode::OptionError& error) {
        std::cerr << "heatnode-sim: " << error.what() << "\n\n" << heatnode::usageText();
        return 2;
    }
    if (options.help) {
        std::cout << heatnode::usageText();
        return 0;
    }
    try {
        return heatnode::runSimulator(options);
    } catch (const std::exception& error) {
        std::cerr << "heatnode-sim: " << error.what() << '\n';
        return 1;
    }
}
