// The command line of heatnode-sim, parsed into one plain settings struct.
//
//   heatnode-sim [--tcp [HOST:PORT] | --pty [LINK] | --serial PORT/BAUD/DATA/STOP[/PARITY]]
//                [--station N] [--speed X] [--log FILE] [clock, map and fault options]
//
// usageText() lists every option; README.md explains them.
#pragma once

#include "CalendarTime.h"

#include "driver/RegisterMap.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace heatnode {

enum class Transport { Tcp, Pty, Serial };

struct SerialSettings
{
    std::string port;
    int baud = 38400;
    int dataBits = 8;
    int stopBits = 2;
    char parity = 'N'; // N, E or O
};

// Registers first..last (protocol addresses, inclusive) answer with an exception.
struct ExceptionRange
{
    int first = 0;
    int last = 0;
    int code = 2; // illegal data address
};

// Misbehaviour on purpose, for the driver's and the panel's tests. Counts are of
// requests addressed to this station; 0 means the fault is off.
struct FaultOptions
{
    int delayMs = 0;      // every answer leaves this late
    int dropEvery = 0;    // every Nth request is neither carried out nor answered
    std::vector<ExceptionRange> exceptionRanges;
    int closeAfter = 0;   // TCP: close each connection after N requests; serial/pty: go away
    int exitAfter = 0;    // leave (exit 0) after N requests
    int silentAfter = 0;  // after N requests, answer nothing more
    int failAfter = 0;    // after N requests, answer every further one with failCode
    int failCode = 4;     // server device failure
    bool errorLamp = false; // keep the controller's error flag lit
};

struct SimulatorOptions
{
    Transport transport = Transport::Tcp;
    std::string tcpHost = "127.0.0.1";
    int tcpPort = 1502;
    std::string ptyLink; // empty: no link
    SerialSettings serial;

    int station = 1;
    double speed = 1.0;      // model clock multiplier
    double clockSpeed = 1.0; // reported clock multiplier
    std::optional<CalendarTime> clockStart; // default: the local time at start
    std::string logFile;

    int flagBase = kalvix::registermap::defaultFlagBase;
    int valueBase = kalvix::registermap::defaultValueBase;
    kalvix::registermap::WordOrder wordOrder = kalvix::registermap::defaultWordOrder;

    std::uint64_t seed = 1;
    float requiredHotWater = 55.0f;
    FaultOptions faults;

    bool help = false;
};

class OptionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Throws OptionError with a message naming the option that is wrong.
SimulatorOptions parseOptions(const std::vector<std::string_view>& arguments);

std::string usageText();

} // namespace heatnode
