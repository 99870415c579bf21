// Serial port names as the operator writes them, turned into devices.
//
// `COMn` (any case, n from 1) goes through the per-user port map: a folder of
// symbolic links named com1, com2, ... (lower case), each pointing at a device,
// as Windows-compatibility layers keep them. The folder is $KALVIX_PORT_MAP, else
// $XDG_CONFIG_HOME/kalvix/ports, else ~/.config/kalvix/ports. A COMn without an
// entry is /dev/ttyS(n-1). Any other name is a device path and used as written.
//
// This is the POSIX form (PortMap_posix.cpp); on Windows COMn is the native name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kalvix::korlink {

// n for "COMn" / "comn" with n >= 1, else nothing.
std::optional<int> comPortNumber(std::string_view port);

std::filesystem::path portMapFolder();

// The device a port name stands for.
std::string serialDevice(std::string_view port);

} // namespace kalvix::korlink
