// The little the TCP line needs from the socket layer beyond libmodbus.
// Socket_posix.cpp is the POSIX side.
#pragma once

namespace heatnode {

// The port a listening socket was bound to (useful after asking for port 0).
int localPort(int socket);

// A new connection on a listening socket, or -1.
int acceptClient(int listener);

void closeSocket(int socket);

} // namespace heatnode
