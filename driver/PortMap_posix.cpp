/*
 * Turns the operator's port name into a device path by looking up a COM number in a folder of
 * links, and falls back to a fixed numbering if the folder has no entry. Nothing is opened or
 * cached, so a changed link counts from the next lookup.
 */
#include "driver/PortMap.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace kalvix::korlink {

namespace {

// A variable set to nothing counts as unset.
fs::path environmentPath(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? fs::path(value) : fs::path();
}

} // namespace

std::optional<int> comPortNumber(std::string_view port)
{
    // Setting bit 0x20 folds ASCII capitals to lower case.
    if (port.size() < 4 || (port[0] | 0x20) != 'c' || (port[1] | 0x20) != 'o' ||
        (port[2] | 0x20) != 'm')
        return std::nullopt;
    const std::string_view digits = port.substr(3);
    // Rules out "COM0", signs and leading zeros such as "COM01".
    if (digits.front() < '1' || digits.front() > '9')
        return std::nullopt;
    int n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Trailing characters ("COM3x") and numbers too large for int are no COM port, so serialDevice
    // uses such names as written.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return n;
}

fs::path portMapFolder()
{
    if (fs::path folder = environmentPath("KALVIX_PORT_MAP"); !folder.empty())
        return folder;
    // A relative XDG_CONFIG_HOME is ignored.
    if (fs::path config = environmentPath("XDG_CONFIG_HOME"); config.is_absolute())
        return config / "kalvix" / "ports";
    return environmentPath("HOME") / ".config" / "kalvix" / "ports";
}

std::string serialDevice(std::string_view port)
{
    const auto n = comPortNumber(port);
    if (!n)
        return std::string(port);

    const fs::path entry = portMapFolder() / ("com" + std::to_string(*n));
    std::error_code error;
    // Looks at the link itself, so a link whose device is unplugged still yields the device's
    // name.
    const fs::file_status status = fs::symlink_status(entry, error);
    if (fs::is_symlink(status)) {
        fs::path target = fs::read_symlink(entry, error);
        if (!error) {
            if (target.is_relative())
                target = entry.parent_path() / target;
            return target.lexically_normal().string();
        }
    }
    if (fs::exists(status))
        return entry.string();
    return "/dev/ttyS" + std::to_string(*n - 1);
}

} // namespace kalvix::korlink
