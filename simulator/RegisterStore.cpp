/*
 * Wraps one libmodbus mapping and gives checked access to its registers. The 32-bit accessors
 * check both registers before touching the table, so a refused access changes nothing, and the
 * float ones only recast the bits and leave order and range to the word ones.
 */
#include "RegisterStore.h"

#include <bit>
#include <new>
#include <stdexcept>
#include <string>

namespace heatnode {

using kalvix::registermap::WordOrder;

// Only holding registers are allocated; with no coils or inputs, modbus_reply answers requests for
// those with an exception.
RegisterStore::RegisterStore(int count) : mapping_(modbus_mapping_new(0, 0, count, 0))
{
    if (!mapping_)
        throw std::bad_alloc();
}

int RegisterStore::size() const
{
    return mapping_->nb_registers;
}

void RegisterStore::check(int address, int count) const
{
    // With 100 registers, a 32-bit value fits at 98 (98 + 2 = 100) but not at 99.
    if (address < 0 || address + count > size())
        throw std::out_of_range("register " + std::to_string(address) + " lies outside the "
                                + std::to_string(size()) + " registers served");
}

std::uint16_t RegisterStore::at(int address) const
{
    check(address, 1);
    return mapping_->tab_registers[address];
}

void RegisterStore::set(int address, std::uint16_t value)
{
    check(address, 1);
    mapping_->tab_registers[address] = value;
}

std::uint32_t RegisterStore::word(int address, WordOrder order) const
{
    check(address, 2);
    return kalvix::registermap::unpackWord(mapping_->tab_registers + address, order);
}

void RegisterStore::setWord(int address, std::uint32_t value, WordOrder order)
{
    check(address, 2);
    kalvix::registermap::packWord(value, order, mapping_->tab_registers + address);
}

float RegisterStore::single(int address, WordOrder order) const
{
    return std::bit_cast<float>(word(address, order));
}

void RegisterStore::setSingle(int address, float value, WordOrder order)
{
    setWord(address, std::bit_cast<std::uint32_t>(value), order);
}

} // namespace heatnode
