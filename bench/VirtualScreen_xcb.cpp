/*
 * Runs Xvfb as a child process and talks to it as an ordinary X client. The constructor tries the
 * display numbers in turn, keeps the first server that accepts a connection and subscribes to the
 * root window's events. nextMapped() and dropEvents() consume that one event queue, so an event
 * taken by either is gone for the other. findWindow() and origin() ask the server directly and
 * work from its present state, whatever has happened to the queue.
 */
#include "VirtualScreen.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int firstDisplay = 90;
constexpr int lastDisplay = 99;

// A socket or lock file left behind by a server that has gone also counts, so that number is
// passed over.
bool displayTaken(int number)
{
    const std::string n = std::to_string(number);
    return std::filesystem::exists("/tmp/.X11-unix/X" + n) || std::filesystem::exists("/tmp/.X" + n + "-lock");
}

// The server is up once a client can connect; it may also have died trying.
xcb_connection_t* connectWhenUp(ChildProcess& server, const std::string& display)
{
    const auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline && server.running()) {
        xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
        if (!xcb_connection_has_error(x))
            return x;
        // xcb_connect returns an object even when it fails, and that has to be released before the
        // next try.
        xcb_disconnect(x);
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

xcb_atom_t atom(xcb_connection_t* x, const char* name)
{
    const auto cookie = xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(x, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return result;
}

} // namespace

VirtualScreen::VirtualScreen()
{
    // Ends at the first display that works. A server that could not be reached is destroyed with
    // its unique_ptr at the end of the round, before the next number is tried.
    for (int number = firstDisplay; number <= lastDisplay && !x_; ++number) {
        if (displayTaken(number))
            continue;
        const std::string display = ":" + std::to_string(number);
        ChildOptions options;
        options.arguments = {"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        auto server = std::make_unique<ChildProcess>(options);
        if (xcb_connection_t* x = connectWhenUp(*server, display)) {
            xvfb_ = std::move(server);
            display_ = display;
            x_ = x;
        }
    }
    if (!x_)
        throw std::runtime_error("Xvfb did not start on any display from :90 to :99");

    const xcb_setup_t* setup = xcb_get_setup(x_);
    // The root of the first screen, the one set up by "-screen 0" above.
    root_ = xcb_setup_roots_iterator(setup).data->root;
    // Top-level windows are the root's children: their mapping shows here.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_, root_, XCB_CW_EVENT_MASK, &mask);
    // Requests wait in xcb's buffer until flushed; without this, a window mapped soon afterwards
    // could go unreported.
    xcb_flush(x_);
}

VirtualScreen::~VirtualScreen()
{
    // The body runs before the members are destroyed, so the connection closes while the server is
    // still there.
    if (x_)
        xcb_disconnect(x_);
    // xvfb_ stops the server as it goes.
}

std::optional<MappedWindow> VirtualScreen::nextMapped(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The queue is emptied before sleeping, because events xcb has already read no longer make
        // the descriptor readable.
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
            // The top bit marks events sent by another client through SendEvent; it is masked off
            // so that the type compares equal either way.
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const auto window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            std::free(event);
            if (mapped)
                return MappedWindow{window, Clock::now()};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0 || xcb_connection_has_error(x_))
            return std::nullopt;
        pollfd watched{xcb_get_file_descriptor(x_), POLLIN, 0};
        // The descriptor also wakes for other events, so the result is ignored and the loop looks
        // again. The added 1 makes up for the fraction lost in the cast and keeps the last
        // millisecond from spinning.
        poll(&watched, 1, static_cast<int>(left.count()) + 1);
    }
}

void VirtualScreen::dropEvents()
{
    // The server answers in order, so once this reply is here, the events it sent earlier are in
    // the queue and the loop below frees them.
    std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr)); // a round trip
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_))
        std::free(event);
}

std::optional<std::string> VirtualScreen::title(std::uint32_t window)
{
    static const xcb_atom_t netName = atom(x_, "_NET_WM_NAME");
    for (const xcb_atom_t property : {netName, static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
        // The length counts 32-bit units, so at most 1024 bytes of a title are read.
        const auto cookie = xcb_get_property(x_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(x_, cookie, nullptr);
        if (!reply)
            continue;
        const int length = xcb_get_property_value_length(reply);
        std::string text(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
        std::free(reply);
        // A property that is not set gives a reply of length 0, which leads on to WM_NAME.
        if (length > 0)
            return text;
    }
    return std::nullopt;
}

// Polls the root's children every 20 ms. The test comes at the end of the loop, so even a zero
// timeout gets one full look. The title has to match exactly.
std::optional<std::uint32_t> VirtualScreen::findWindow(const std::string& wanted, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    do {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x_, xcb_query_tree(x_, root_), nullptr);
        std::vector<xcb_window_t> children;
        if (tree) {
            const xcb_window_t* first = xcb_query_tree_children(tree);
            children.assign(first, first + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        for (const xcb_window_t child : children) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, child), nullptr);
            // A window can be destroyed after the tree was listed; its reply is then null and it
            // counts as not viewable.
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable && title(child) == wanted)
                return child;
        }
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return std::nullopt;
}

std::optional<std::pair<int, int>> VirtualScreen::origin(std::uint32_t window)
{
    // Translates the window's own corner (0, 0) into root coordinates, which are the ones click()
    // takes.
    xcb_translate_coordinates_reply_t* reply =
        xcb_translate_coordinates_reply(x_, xcb_translate_coordinates(x_, window, root_, 0, 0), nullptr);
    if (!reply)
        return std::nullopt;
    const std::pair<int, int> at{reply->dst_x, reply->dst_y};
    std::free(reply);
    return at;
}

bool VirtualScreen::click(int x, int y)
{
    const std::vector<std::string> environment{"DISPLAY=" + display_};
    // --sync holds xdotool until the pointer has moved, and the button is pressed only if that
    // command succeeded. Each of the two may take up to 5 s.
    return runCommand({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}, 5s, environment)
           && runCommand({"xdotool", "click", "1"}, 5s, environment);
}

} // namespace bench
