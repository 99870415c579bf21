/*
 * Reads the value and flag blocks through a plain libmodbus context. A factory, tcp() or rtu(),
 * makes the context and the private constructor connects it, so an object handed out is ready for
 * readBoth(). The block positions are computed from the data map and the default register bases.
 */
#include "BareBlockReads.h"

#include "driver/RegisterMap.h"
#include "link/ProcessDataMap.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace bench {

using namespace kalvix;

namespace {

// Call this straight after the failed call, while errno still holds its error.
std::runtime_error modbusError(const std::string& what)
{
    return std::runtime_error(what + ": " + modbus_strerror(errno));
}

} // namespace

int BareBlockReads::valueFirst()
{
    return registermap::registerOf(registermap::defaultValueBase, datamap::valueBlock.start);
}
int BareBlockReads::valueCount()
{
    return registermap::registerCount(datamap::valueBlock.length);
}
int BareBlockReads::flagFirst()
{
    return registermap::registerOf(registermap::defaultFlagBase, datamap::flagBlock.start);
}
int BareBlockReads::flagCount()
{
    return registermap::registerCount(datamap::flagBlock.length);
}

// Takes ownership of the context. No destructor runs when a constructor throws, so a failed
// connect frees it here, after building the message because cleanup may change errno.
BareBlockReads::BareBlockReads(modbus_t* context) : context_(context)
{
    modbus_set_slave(context_, 1);
    if (modbus_connect(context_) != 0) {
        const auto error = modbusError("bare libmodbus cannot connect");
        modbus_free(context_);
        throw error;
    }
}

BareBlockReads BareBlockReads::tcp(int port)
{
    modbus_t* context = modbus_new_tcp("127.0.0.1", port);
    if (!context)
        throw modbusError("bare libmodbus has no TCP context");
    return BareBlockReads(context);
}

BareBlockReads BareBlockReads::rtu(const std::string& device)
{
    modbus_t* context = modbus_new_rtu(device.c_str(), 38400, 'N', 8, 2);
    if (!context)
        throw modbusError("bare libmodbus has no RTU context");
    return BareBlockReads(context);
}

// The source is left with null, so its destructor skips the close and free.
BareBlockReads::BareBlockReads(BareBlockReads&& other) noexcept
    : context_(std::exchange(other.context_, nullptr))
{
}

BareBlockReads::~BareBlockReads()
{
    if (context_) {
        modbus_close(context_);
        modbus_free(context_);
    }
}

void BareBlockReads::readBoth()
{
    // Both reads fill registers_ from its start, so the flags overwrite the values. A count short
    // of the request also throws.
    if (modbus_read_registers(context_, valueFirst(), valueCount(), registers_) != valueCount())
        throw modbusError("bare read of the value block failed");
    if (modbus_read_registers(context_, flagFirst(), flagCount(), registers_) != flagCount())
        throw modbusError("bare read of the flag block failed");
}

} // namespace bench
