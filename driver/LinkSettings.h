// What a connection text says: the line to open and how to talk on it. A plain
// value, copied into the link that uses it.
#pragma once

#include "driver/RegisterMap.h"

#include <string>
#include <variant>

namespace kalvix::korlink {

struct SerialLine
{
    std::string port; // as written: "COM1" or a device path
    int baud = 38400;
    int dataBits = 8;
    int stopBits = 2;
    char parity = 'N'; // N, E or O
};

struct TcpLine
{
    std::string host;
    int port = 502;
};

inline constexpr int defaultTimeoutMs = 500;
inline constexpr int defaultRetries = 2;

struct LinkSettings
{
    std::variant<SerialLine, TcpLine> line;
    int timeoutMs = defaultTimeoutMs; // for each answer
    int retries = defaultRetries;     // further attempts after one without an answer
    registermap::WordOrder wordOrder = registermap::defaultWordOrder;
    int flagBase = registermap::defaultFlagBase;
    int valueBase = registermap::defaultValueBase;

    bool isSerial() const { return std::holds_alternative<SerialLine>(line); }
};

} // namespace kalvix::korlink
