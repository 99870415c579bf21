// The connection text the operator types, turned into LinkSettings.
//
//   serialPort:<port>/<baud>/<data bits>/<stop bits>[/<parity N|E|O>][;option...]
//   tcp:<host>[:<port>][;option...]
//
// Serial fields are taken from the right, so the port may be a path with
// slashes (serialPort:/dev/ttyUSB0/38400/8/2). A TCP host is a name, an IPv4
// address or an IPv6 address in brackets; the port defaults to 502. Options are
// `name=value` after semicolons:
//
//   timeout=<ms>        response timeout, 1..60000 (500)
//   retries=<n>         further attempts after a request without an answer, 0..10 (2)
//   words=high|low      which register of a 32-bit value comes first (high)
//   flagbase=<register> first register of the flag area, 0..65535 (0)
//   valuebase=<register> first register of the value area, 0..65535 (1000)
//
// The prefixes, option names and word orders are read in any case; blanks around
// the whole text and around each option are ignored. README.md has examples.
#pragma once

#include "driver/LinkSettings.h"

#include <stdexcept>
#include <string_view>

namespace kalvix::korlink {

// Says what is wrong with the text, in words an operator can act on.
class ConnectionTextError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Throws ConnectionTextError for an empty or malformed text or an unknown option.
LinkSettings parseConnectionText(std::string_view text);

// Whether a serial line can run at this speed.
bool isSupportedBaud(int baud);

} // namespace kalvix::korlink
