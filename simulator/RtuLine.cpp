#include "Lines.h"

#include "Events.h"
#include "Pty.h"

#include <modbus/modbus-rtu.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace heatnode {

namespace {

// After a request for another station libmodbus expects that station's answer
// and waits up to the response timeout for it, taking whatever comes first as
// that answer: with the default 0.5 s a request for us sent after a silent
// foreign station would be swallowed. Waiting 1 ms keeps the line live.
constexpr std::uint32_t foreignAnswerWaitUs = 1000;

constexpr int lastAnswerWaitMs = 1000;

struct ContextFree
{
    void operator()(modbus_t* context) const { modbus_free(context); }
};
using Context = std::unique_ptr<modbus_t, ContextFree>;

Context rtuContext(const std::string& device, const SerialSettings& serial, int station)
{
    Context context(modbus_new_rtu(device.c_str(), serial.baud, serial.parity, serial.dataBits, serial.stopBits));
    if (!context)
        throw std::runtime_error("cannot set up Modbus RTU on " + device + ": " + modbus_strerror(errno));
    modbus_set_slave(context.get(), station);
    modbus_set_response_timeout(context.get(), 0, foreignAnswerWaitUs);
    return context;
}

bool lineGone(int error)
{
    return error == EIO || error == ENXIO || error == EBADF || error == ECONNRESET;
}

int serveRtu(modbus_t* context, Station& station, const std::string& device)
{
    const int line = modbus_get_socket(context);
    std::vector<std::uint8_t> frame(MODBUS_RTU_MAX_ADU_LENGTH);
    int requests = 0; // a serial line is one connection for its whole life
    while (!stopRequested()) {
        if (!waitReadable({line})[0])
            continue;
        const int length = modbus_receive(context, frame.data());
        if (length == 0) {
            // Not for us: let libmodbus's wait for the other station's answer lapse now.
            modbus_receive(context, frame.data());
            continue;
        }
        if (length < 0) {
            const int error = errno;
            if (lineGone(error)) {
                std::cerr << "heatnode-sim: " << device << ": " << modbus_strerror(error) << '\n';
                return 1;
            }
            // A broken or timed-out frame: drop what is left of it and listen again.
            modbus_flush(context);
            continue;
        }
        const Outcome outcome = station.serve(context, frame.data(), length, requests);
        if (outcome != Outcome::Served)
            break; // closing a serial line or pty is the station going away
    }
    return 0;
}

} // namespace

int servePseudoTerminal(const SimulatorOptions& options, Station& station)
{
    PseudoTerminal terminal = openPseudoTerminal();
    struct Cleanup
    {
        PseudoTerminal& terminal;
        const std::string& link;
        ~Cleanup()
        {
            if (!link.empty())
                unlinkPath(link, terminal.slavePath);
            closePseudoTerminal(terminal);
        }
    } cleanup{terminal, options.ptyLink};

    if (!options.ptyLink.empty())
        linkPath(options.ptyLink, terminal.slavePath);
    // The pty ignores line settings; the context only needs some to exist.
    Context context = rtuContext(terminal.slavePath, SerialSettings{}, options.station);
    modbus_set_socket(context.get(), terminal.master);

    std::cout << terminal.slavePath << std::endl;
    const int code = serveRtu(context.get(), station, terminal.slavePath);
    if (!stopRequested())
        waitUntilTaken(terminal, lastAnswerWaitMs);
    modbus_set_socket(context.get(), -1);
    return code;
}

int serveSerial(const SimulatorOptions& options, Station& station)
{
    const SerialSettings& serial = options.serial;
    Context context = rtuContext(serial.port, serial, options.station);
    if (modbus_connect(context.get()) != 0)
        throw std::runtime_error("cannot open " + serial.port + ": " + modbus_strerror(errno));
    std::cout << serial.port << std::endl;
    const int code = serveRtu(context.get(), station, serial.port);
    modbus_close(context.get());
    return code;
}

} // namespace heatnode
