/*
 * Carries register reads and writes to the controller over libmodbus and turns each failure into
 * an outcome, an error number and a sentence for the operator. Both kinds of request go through
 * one retry loop, which opens the line if needed, waits out a pending quiet time, sends, and sorts
 * errno into refused, try again or line lost. The connected flag, the quiet deadline and the
 * station number outlive a request, so a failure in one call shapes how the next one starts.
 */
#include "driver/ModbusLink.h"

#include "driver/PortMap.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <netdb.h>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace kalvix::korlink {

namespace {

// What a serial line says once its device is unplugged or its other end has closed.
bool isGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

// Exception answers are numbered MODBUS_ENOBASE plus the Modbus code, up to EMBXGTAR. The
// library's own faults, such as EMBBADCRC, come after that, so the upper bound keeps them out.
bool isException(int error) { return error > MODBUS_ENOBASE && error <= EMBXGTAR; }

// An answer that came but cannot be taken; the next attempt may do better.
bool isGarbled(int error)
{
    return error == EMBBADCRC || error == EMBBADDATA || error == EMBBADEXC ||
           error == EMBUNKEXC || error == EMBMDATA || error == EMBBADSLAVE;
}

// The range is inclusive: first 1000 with count 2 gives "registers 1000-1001".
std::string registersText(int first, int count)
{
    return count == 1 ? "register " + std::to_string(first)
                      : "registers " + std::to_string(first) + "-" +
                            std::to_string(first + count - 1);
}

std::string lineNameOf(const LinkSettings& settings, const std::string& device)
{
    if (const auto* serial = std::get_if<SerialLine>(&settings.line)) {
        if (serial->port == device)
            return "serial port " + device;
        return "serial port " + serial->port + " (" + device + ")";
    }
    const auto& tcp = std::get<TcpLine>(settings.line);
    // A colon in the host marks an IPv6 literal. The brackets keep its colons apart from the port:
    // "::1" with 502 reads "[::1]:502".
    const bool ipv6 = tcp.host.find(':') != std::string::npos;
    return "TCP connection to " + (ipv6 ? "[" + tcp.host + "]" : tcp.host) + ":" +
           std::to_string(tcp.port);
}

// libmodbus reports a host it cannot resolve as a refused connection; look first
// so the operator is told the name is wrong.
std::optional<std::string> unknownHost(const TcpLine& tcp)
{
    addrinfo hints{};
    // Either address family will do, as the context from modbus_new_tcp_pi also connects over IPv4
    // or IPv6.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(tcp.host.c_str(), std::to_string(tcp.port).c_str(), &hints, &found);
    if (rc == 0) {
        freeaddrinfo(found);
        return std::nullopt;
    }
    return "TCP host '" + tcp.host + "' cannot be found: " + gai_strerror(rc);
}

} // namespace

std::string ModbusLink::errorText(int error)
{
    if (error >= MODBUS_ENOBASE)
        return modbus_strerror(error);
    return std::generic_category().message(error);
}

ModbusLink::ModbusLink(LinkSettings settings) : settings_(std::move(settings))
{
    if (const auto* serial = std::get_if<SerialLine>(&settings_.line)) {
        device_ = serialDevice(serial->port);
        context_ = modbus_new_rtu(device_.c_str(), serial->baud, serial->parity, serial->dataBits,
                                  serial->stopBits);
    } else {
        const auto& tcp = std::get<TcpLine>(settings_.line);
        context_ = modbus_new_tcp_pi(tcp.host.c_str(), std::to_string(tcp.port).c_str());
    }
    // Taken before lineNameOf runs, because building its strings may change errno.
    const int error = context_ ? 0 : errno;
    lineName_ = lineNameOf(settings_, device_);
    if (!context_)
        throw std::runtime_error(lineName_ + " cannot be set up: " + errorText(error));
    // libmodbus wants whole seconds and the remaining microseconds: 1500 ms becomes 1 and 500000.
    const int ms = settings_.timeoutMs;
    modbus_set_response_timeout(context_, static_cast<std::uint32_t>(ms / 1000),
                                static_cast<std::uint32_t>(ms % 1000) * 1000);
    modbus_set_slave(context_, station_);
}

ModbusLink::~ModbusLink()
{
    close();
    modbus_free(context_);
}

void ModbusLink::setStation(int station)
{
    // Kept here as well as in the context, because transact names the station in its messages.
    station_ = station;
    modbus_set_slave(context_, station_);
}

LinkResult ModbusLink::open()
{
    close();
    if (const auto* tcp = std::get_if<TcpLine>(&settings_.line)) {
        if (auto unknown = unknownHost(*tcp))
            return {LinkOutcome::ConnectionLost, ECONNREFUSED, std::move(*unknown)};
    }
    if (modbus_connect(context_) == -1) {
        // Read at once, before any other call can overwrite it.
        const int error = errno;
        close();
        const LinkOutcome outcome =
            settings_.isSerial() ? LinkOutcome::LineFailed : LinkOutcome::ConnectionLost;
        return {outcome, error, lineName_ + " cannot be opened: " + errorText(error)};
    }
    connected_ = true;
    // A quiet time still pending belongs to the connection just replaced, so the first request on
    // the new one goes out without waiting.
    quietUntil_.reset();
    return {};
}

void ModbusLink::close()
{
    if (!connected_)
        return;
    // Closing may set errno, so the caller's value is put back afterwards.
    const int saved = errno;
    modbus_close(context_);
    connected_ = false;
    errno = saved;
}

void ModbusLink::settleBeforeRequest()
{
    if (!quietUntil_)
        return;
    // Returns immediately if the deadline has already passed, so a request made long after the
    // failure is not delayed.
    std::this_thread::sleep_until(*quietUntil_);
    quietUntil_.reset();
    // Drops what arrived during the wait. Left in the buffer, a late answer could be taken for the
    // answer to the next request.
    modbus_flush(context_);
}

// Runs one request until it succeeds, is refused or the attempts are used up. The request returns
// -1 on failure with errno set, and may be called several times, so it must be repeatable. `what`
// completes the messages, as in "read of register 5".
template <typename Request>
LinkResult ModbusLink::transact(std::string_view what, Request request)
{
    const std::string station = "station " + std::to_string(station_);
    const int attempts = settings_.retries + 1;
    int lastError = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (!connected_) {
            LinkResult opened = open();
            // A line that cannot be opened ends the request here, even if attempts remain.
            if (opened.outcome != LinkOutcome::Done) {
                opened.description += "; the " + std::string(what) + " was not done";
                return opened;
            }
        }
        settleBeforeRequest();
        if (request(context_) != -1)
            return {};
        const int error = errno;

        // An exception is a proper answer from the station, so it is reported at once and not
        // retried. Code 2 arrives as MODBUS_ENOBASE + 2 and is shown as "exception 2".
        if (isException(error))
            return {LinkOutcome::Refused, error,
                    errorText(error) + ": " + station + " refused the " + std::string(what) +
                        " (exception " + std::to_string(error - MODBUS_ENOBASE) + ")"};
        lastError = error;
        if (error == ETIMEDOUT || isGarbled(error)) {
            modbus_flush(context_);
            // Set after the last attempt too, so the wait carries over to the next call. With a
            // 500 ms timeout, the next request goes out 500 ms after this failure at the earliest.
            if (settings_.isSerial())
                quietUntil_ = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(settings_.timeoutMs);
            continue;
        }
        // Any other error means the connection itself is unusable. Closing clears the connected
        // flag, which makes the next attempt or the next call open it again.
        close();
        if (settings_.isSerial())
            return {LinkOutcome::LineFailed, error,
                    lineName_ + (isGone(error) ? " has gone: " : " has failed: ") +
                        errorText(error) + "; the " + std::string(what) +
                        " was not done"};
        // TCP: the connection dropped; the next attempt opens it again.
    }

    const std::string tries =
        attempts == 1 ? "1 attempt" : std::to_string(attempts) + " attempts";
    // The last attempt alone decides the outcome: a timeout followed by a dropped connection on
    // the final try is reported as ConnectionLost, not NoAnswer.
    if (lastError == ETIMEDOUT)
        return {LinkOutcome::NoAnswer, lastError,
                station + " on " + lineName_ + " did not answer the " + std::string(what) +
                    " within " + std::to_string(settings_.timeoutMs) + " ms (" + tries + ")"};
    if (isGarbled(lastError))
        return {LinkOutcome::NoAnswer, lastError,
                station + " on " + lineName_ + " gave no valid answer to the " +
                    std::string(what) + " (" + tries + "): " + errorText(lastError)};
    // "Not confirmed" rather than "not done": the station may have carried out a write before the
    // connection dropped.
    return {LinkOutcome::ConnectionLost, lastError,
            lineName_ + " was closed by the other side: " + errorText(lastError) + "; the " +
                std::string(what) + " was not confirmed (" + tries + ")"};
}

LinkResult ModbusLink::readRegisters(int first, int count, std::uint16_t* into)
{
    return transact("read of " + registersText(first, count),
                    [&](modbus_t* ctx) { return modbus_read_registers(ctx, first, count, into); });
}

LinkResult ModbusLink::writeRegisters(int first, int count, const std::uint16_t* from)
{
    return transact("write to " + registersText(first, count),
                    [&](modbus_t* ctx) { return modbus_write_registers(ctx, first, count, from); });
}

} // namespace kalvix::korlink
