/*
 * Turns the raw bytes of a received frame into a Request and tells whether a request reaches into
 * a given register range. Decoding is lenient: a frame too short for its fields, or with an
 * unlisted function, still yields station and function, and the optional fields stay empty.
 */
#include "Request.h"

#include <modbus/modbus.h>

#include <algorithm>

namespace heatnode {

namespace {

// Modbus sends the high byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000.
int wordAt(const std::uint8_t* bytes)
{
    return (bytes[0] << 8) | bytes[1];
}

} // namespace

bool Request::touches(int first, int last) const
{
    // Both ends are inclusive: 22 registers from 1000 end at 1021, so they overlap 1021..1030 but
    // not 1022..1030. A zero length overlaps nothing.
    const auto overlaps = [first, last](int start, int length) {
        return length > 0 && start <= last && first <= start + length - 1;
    };
    return (address && overlaps(*address, count.value_or(1)))
           || (writeAddress && overlaps(*writeAddress, writeCount));
}

std::optional<Request> decodeRequest(const std::uint8_t* frame, int length, int headerLength)
{
    if (headerLength < 1 || length < headerLength + 1)
        return std::nullopt;
    Request request;
    request.station = frame[headerLength - 1];
    request.function = frame[headerLength];
    const std::uint8_t* pdu = frame + headerLength;
    const int pduLength = length - headerLength;
    // Function byte plus two 16-bit fields make five bytes, so the reads of pdu[1] to pdu[4] below
    // stay inside the frame.
    if (pduLength < 5)
        return request;

    switch (request.function) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
        request.address = wordAt(pdu + 1);
        request.count = wordAt(pdu + 3);
        break;
    case MODBUS_FC_WRITE_SINGLE_COIL:
        request.address = wordAt(pdu + 1);
        request.count = 1;
        break;
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
        request.address = wordAt(pdu + 1);
        request.count = 1;
        request.values.push_back(static_cast<std::uint16_t>(wordAt(pdu + 3)));
        request.writeAddress = request.address;
        request.writeCount = 1;
        break;
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: {
        request.address = wordAt(pdu + 1);
        request.count = wordAt(pdu + 3);
        request.writeAddress = request.address;
        request.writeCount = *request.count;
        // Only the values the frame really carries.
        const int carried = pduLength >= 6 ? std::min<int>(pdu[5], pduLength - 6) / 2 : 0;
        // The stated count, the byte count and the bytes present all limit the loop: a count of 10
        // with a byte count of 4 gives two values.
        const int shown = std::min(*request.count, carried);
        for (int i = 0; i < shown; ++i)
            request.values.push_back(static_cast<std::uint16_t>(wordAt(pdu + 6 + 2 * i)));
        break;
    }
    case MODBUS_FC_WRITE_AND_READ_REGISTERS:
        request.address = wordAt(pdu + 1);
        request.count = wordAt(pdu + 3);
        // The write half ends at byte 8; without it the request is kept as a read only.
        if (pduLength >= 9) {
            request.writeAddress = wordAt(pdu + 5);
            request.writeCount = wordAt(pdu + 7);
        }
        break;
    default:
        break;
    }
    return request;
}

} // namespace heatnode
