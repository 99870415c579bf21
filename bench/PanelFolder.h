// A temporary working folder for a run of the panel: the sample lamp files it
// reads from its working directory, a port map folder, room for the simulator's
// request log, and a private runtime folder for Qt (XDG_RUNTIME_DIR). Removed
// with everything in it when it goes.
#pragma once

#include <string>

namespace bench {

class PanelFolder
{
public:
    // Throws std::runtime_error when the folder cannot be made.
    PanelFolder();
    ~PanelFolder();
    PanelFolder(const PanelFolder&) = delete;
    PanelFolder& operator=(const PanelFolder&) = delete;

    const std::string& panel() const { return panel_; }       // holds the lamp files
    const std::string& portMap() const { return portMap_; }   // for KALVIX_PORT_MAP
    const std::string& requestLog() const { return requestLog_; }
    const std::string& runtime() const { return top_; } // mode 0700, as Qt wants it

private:
    std::string top_;
    std::string panel_;
    std::string portMap_;
    std::string requestLog_;
};

} // namespace bench
