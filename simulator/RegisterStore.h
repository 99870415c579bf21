// The holding registers the station serves, kept in a libmodbus mapping so that
// modbus_reply answers reads and writes straight from them. 32-bit values go
// through RegisterMap.h's packWord/unpackWord, never libmodbus's float setters.
#pragma once

#include "driver/RegisterMap.h"

#include <modbus/modbus.h>

#include <cstdint>
#include <memory>

namespace heatnode {

class RegisterStore
{
public:
    // Registers 0..count-1, all zero.
    explicit RegisterStore(int count);

    int size() const;
    modbus_mapping_t* mapping() { return mapping_.get(); }

    // Every accessor throws std::out_of_range for a register outside the store.
    std::uint16_t at(int address) const;
    void set(int address, std::uint16_t value);

    std::uint32_t word(int address, kalvix::registermap::WordOrder order) const;
    void setWord(int address, std::uint32_t value, kalvix::registermap::WordOrder order);

    float single(int address, kalvix::registermap::WordOrder order) const;
    void setSingle(int address, float value, kalvix::registermap::WordOrder order);

private:
    void check(int address, int count) const;

    struct MappingFree
    {
        void operator()(modbus_mapping_t* mapping) const { modbus_mapping_free(mapping); }
    };
    std::unique_ptr<modbus_mapping_t, MappingFree> mapping_;
};

} // namespace heatnode
