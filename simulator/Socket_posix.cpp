/*
 * Thin POSIX wrappers for finding a socket's bound port, accepting a client and closing a socket.
 */
#include "Socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace heatnode {

int localPort(int socket)
{
    // Large enough for either address family; the family filled in then decides where the port is
    // read.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

int acceptClient(int listener)
{
    // Close-on-exec is set atomically with the accept.
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

void closeSocket(int socket)
{
    if (socket >= 0)
        close(socket);
}

} // namespace heatnode
