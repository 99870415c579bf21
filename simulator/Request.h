// What a received Modbus request asks for, read from its frame as libmodbus
// delivered it (header, then the PDU, then any checksum).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace heatnode {

struct Request
{
    int station = 0;
    int function = 0;
    std::optional<int> address; // first register (or coil) the request names
    std::optional<int> count;
    std::vector<std::uint16_t> values; // register values written (functions 6, 16)
    std::vector<std::uint16_t> answer; // registers a read was answered with (function 3)

    // The registers a write changes, if it is one.
    std::optional<int> writeAddress;
    int writeCount = 0;

    bool touches(int first, int last) const;
};

// headerLength is modbus_get_header_length() of the context that received it:
// the station address sits in its last byte.
std::optional<Request> decodeRequest(const std::uint8_t* frame, int length, int headerLength);

} // namespace heatnode
