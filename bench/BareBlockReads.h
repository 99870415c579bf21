// The reference a poll cycle is held to: the same two blocks read with two plain
// modbus_read_registers calls on a libmodbus context of our own, nothing else.
#pragma once

#include <cstdint>
#include <string>

struct _modbus;

namespace bench {

class BareBlockReads
{
public:
    // Modbus TCP to 127.0.0.1:port, or RTU on a serial device at 38400 8N2.
    // Throws std::runtime_error when the line cannot be opened.
    static BareBlockReads tcp(int port);
    static BareBlockReads rtu(const std::string& device);

    ~BareBlockReads();
    BareBlockReads(BareBlockReads&& other) noexcept;
    BareBlockReads(const BareBlockReads&) = delete;
    BareBlockReads& operator=(const BareBlockReads&) = delete;
    BareBlockReads& operator=(BareBlockReads&&) = delete;

    // The value block, then the flag block, of station 1. Throws on a failed read.
    void readBoth();

    // The registers of each block under the default register map.
    static int valueFirst();
    static int valueCount();
    static int flagFirst();
    static int flagCount();

private:
    explicit BareBlockReads(_modbus* context);

    _modbus* context_;
    std::uint16_t registers_[125]{};
};

} // namespace bench
