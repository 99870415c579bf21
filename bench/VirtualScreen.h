// A private X server for the benchmarks that run the real panel: Xvfb on a free
// display from :90 to :99, watched through xcb for windows being mapped, with
// input through xdotool as an operator's would come. Xvfb has no window manager:
// top-level windows are children of the root, without a frame.
#pragma once

#include "ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace bench {

struct MappedWindow
{
    std::uint32_t window = 0;
    std::chrono::steady_clock::time_point seen;
};

class VirtualScreen
{
public:
    // Throws std::runtime_error when no display from :90 to :99 takes Xvfb.
    VirtualScreen();
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // ":93", for DISPLAY.
    const std::string& display() const { return display_; }

    // The next top-level window mapped after the previous call (or after start).
    std::optional<MappedWindow> nextMapped(std::chrono::milliseconds timeout);
    // Forgets the windows mapped so far.
    void dropEvents();

    // A mapped top-level window titled `title`, waiting for one up to `timeout`.
    std::optional<std::uint32_t> findWindow(const std::string& title, std::chrono::milliseconds timeout);
    // Where the window's client area starts on the screen.
    std::optional<std::pair<int, int>> origin(std::uint32_t window);

    // Moves the pointer there and presses the left button, through xdotool.
    bool click(int x, int y);

private:
    std::optional<std::string> title(std::uint32_t window);

    std::unique_ptr<ChildProcess> xvfb_;
    std::string display_;
    xcb_connection_t* x_ = nullptr;
    std::uint32_t root_ = 0;
};

} // namespace bench
