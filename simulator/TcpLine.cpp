/*
 * Runs the Modbus TCP line of the simulator in one loop. A single libmodbus context is pointed at
 * each readable client socket in turn, receives one request and hands it to the station, whose
 * outcome decides whether the connection stays, closes or ends the run. Each round waits on the
 * listener and the clients together, serves the ready clients, drops the closed ones and only then
 * accepts a newcomer. The sockets belong to this code, not to libmodbus, and are closed here.
 */
#include "Lines.h"

#include "Events.h"
#include "Socket.h"

#include <modbus/modbus-tcp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace heatnode {

namespace {

// More clients than this and the oldest connection gives way, so a client that
// vanished without closing never keeps a new one out.
constexpr std::size_t mostClients = 8;
constexpr int listenBacklog = 32; // clients connecting at once wait, rather than being dropped

struct Client
{
    int socket = -1;
    int requests = 0;
};

struct ContextFree
{
    void operator()(modbus_t* context) const
    {
        modbus_set_socket(context, -1); // the sockets are closed here, not by libmodbus
        modbus_free(context);
    }
};

// An IPv6 host contains ':' itself, so it is bracketed to keep the port apart: "::1" with 1502
// becomes "[::1]:1502".
std::string shownAddress(const std::string& host, int port)
{
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace

int serveTcp(const SimulatorOptions& options, Station& station)
{
    const std::string port = std::to_string(options.tcpPort);
    std::unique_ptr<modbus_t, ContextFree> context(modbus_new_tcp_pi(options.tcpHost.c_str(), port.c_str()));
    if (!context)
        throw std::runtime_error(std::string("cannot set up Modbus TCP: ") + modbus_strerror(errno));
    modbus_set_slave(context.get(), options.station);
    const int listener = modbus_tcp_pi_listen(context.get(), listenBacklog);
    if (listener < 0)
        throw std::runtime_error("cannot listen on " + shownAddress(options.tcpHost, options.tcpPort) + ": "
                                 + std::strerror(errno));

    // The port comes from the listening socket, not from the options, and std::endl flushes it at
    // once to a reader on a pipe.
    std::cout << shownAddress(options.tcpHost, localPort(listener)) << std::endl;

    std::vector<Client> clients;
    std::vector<std::uint8_t> frame(MODBUS_TCP_MAX_ADU_LENGTH);
    bool stop = false;
    while (!stop && !stopRequested()) {
        // The listener is entry 0, so clients[i] answers to ready[i + 1]; the client list must
        // keep its order and size until the serving loop is done.
        std::vector<int> watched{listener};
        for (const Client& client : clients)
            watched.push_back(client.socket);
        const std::vector<bool> ready = waitReadable(watched);

        for (std::size_t i = 0; i < clients.size() && !stop; ++i) {
            if (!ready[i + 1])
                continue;
            Client& client = clients[i];
            modbus_set_socket(context.get(), client.socket);
            const int length = modbus_receive(context.get(), frame.data());
            // -1: the peer closed or broke the stream; a stream cannot be resynchronised.
            Outcome outcome = length < 0 ? Outcome::CloseConnection : Outcome::Served;
            // A length of 0 is a request libmodbus chose to ignore: nothing is served and the
            // connection stays open.
            if (length > 0)
                outcome = station.serve(context.get(), frame.data(), length, client.requests);
            if (outcome == Outcome::Stop)
                stop = true;
            if (outcome == Outcome::CloseConnection) {
                closeSocket(client.socket);
                // Only marked here; erasing inside the loop would shift the later clients away
                // from their ready flags.
                client.socket = -1;
            }
        }
        std::erase_if(clients, [](const Client& client) { return client.socket < 0; });

        if (ready[0] && !stop) {
            const int socket = acceptClient(listener);
            if (socket >= 0) {
                // With eight clients held, the front one, accepted earliest, is closed before the
                // new one is appended.
                if (clients.size() >= mostClients) {
                    closeSocket(clients.front().socket);
                    clients.erase(clients.begin());
                }
                clients.push_back({socket, 0});
            }
        }
    }

    for (const Client& client : clients)
        closeSocket(client.socket);
    closeSocket(listener);
    return 0;
}

} // namespace heatnode
