// One Modbus line (RTU on a serial port, or TCP) to the controller, on libmodbus.
//
// Requests are retried after a missing or garbled answer, up to the configured
// retries, with the line flushed in between; on a serial line, which has no
// transaction ids, the next request also waits until a late answer would have
// come and gone. A TCP connection that drops is opened again by the next
// attempt. A serial line that fails (device gone) is closed and opened again by
// the next request. Not thread-safe: its owner serialises the calls.
#pragma once

#include "driver/LinkSettings.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct _modbus;

namespace kalvix::korlink {

enum class LinkOutcome {
    Done,
    NoAnswer,       // no valid answer in time, after every attempt
    Refused,        // the station answered with an exception
    ConnectionLost, // TCP: the connection dropped and cannot be opened again now
    LineFailed,     // the serial line cannot be used (gone, cannot be opened), or another fault
};

struct LinkResult
{
    LinkOutcome outcome = LinkOutcome::Done;
    int error = 0;           // errno behind a failure; MODBUS_ENOBASE + code for an exception
    std::string description; // what went wrong, for an operator; empty when done
};

class ModbusLink
{
public:
    // Throws std::runtime_error when libmodbus makes no context for these settings.
    explicit ModbusLink(LinkSettings settings);
    ~ModbusLink();
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // Opens the line now. Outcome ConnectionLost or LineFailed when it cannot be.
    LinkResult open();
    void setStation(int station);

    // Function 3 / function 16 on `count` registers from `first`.
    LinkResult readRegisters(int first, int count, std::uint16_t* into);
    LinkResult writeRegisters(int first, int count, const std::uint16_t* from);

    const LinkSettings& settings() const { return settings_; }
    // "serial port COM1 (/dev/ttyS0)", "serial port /dev/ttyUSB0", "TCP connection to 10.0.0.5:502"
    const std::string& lineName() const { return lineName_; }

    // The text of an errno or libmodbus code.
    static std::string errorText(int error);

private:
    template <typename Request>
    LinkResult transact(std::string_view what, Request request);
    void close();
    void settleBeforeRequest();

    LinkSettings settings_;
    std::string device_; // serial only
    std::string lineName_;
    _modbus* context_ = nullptr;
    bool connected_ = false;
    int station_ = 1;
    std::optional<std::chrono::steady_clock::time_point> quietUntil_;
};

} // namespace kalvix::korlink
