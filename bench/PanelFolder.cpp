/*
 * Builds a uniquely named temporary folder for a panel run and deletes the whole tree in the
 * destructor.
 */
#include "PanelFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace bench {

PanelFolder::PanelFolder()
{
    std::string pattern = (fs::temp_directory_path() / "kalvix-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so pattern holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    top_ = pattern;
    panel_ = top_ + "/panel";
    portMap_ = top_ + "/ports";
    // Only a path: the log file is not created here.
    requestLog_ = top_ + "/requests.log";
    try {
        fs::create_directory(panel_);
        fs::create_directory(portMap_);
        for (const char* lamp : {"lightbulbon.bmp", "lightbulboff.bmp"})
            fs::copy_file(fs::path(KALVIX_ASSETS_DIR) / lamp, fs::path(panel_) / lamp);
    } catch (...) {
        std::error_code ignored;
        // The error_code form does not throw on a failed removal, so the original exception is the
        // one passed on.
        fs::remove_all(top_, ignored);
        throw;
    }
}

PanelFolder::~PanelFolder()
{
    std::error_code ignored;
    fs::remove_all(top_, ignored);
}

} // namespace bench
