// The real window on a real X server, driven as a user drives it: an X server of the test's
// own, just enough of the X protocol to find windows, look at them, point, type and close them,
// and the binary running on its own (possibly as another user, within limits).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "test_files.h"
#include "x_server.h"

// Passed to execve, so the child runs with the environment it has just changed through setenv and
// unsetenv.
extern char** environ;

namespace xwindow {

// Polls every 50 ms until `done` holds or the time is up, then checks once more, so a condition
// met at the deadline still counts; with seconds 0 there is a single check.
inline bool waitUntil(const std::function<bool()>& done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A screenshot of part of the screen, 0xRRGGBB per pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    int grey(int x, int y) const
    {
        const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
        // Weights 11, 16 and 5 out of 32 for red, green and blue; white 0xFFFFFF gives 255 * 32 /
        // 32 = 255.
        return static_cast<int>(((p >> 16) & 0xFF) * 11 + ((p >> 8) & 0xFF) * 16 + (p & 0xFF) * 5) / 32;
    }
    double meanGrey(int x0, int y0, int x1, int y1) const
    {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += grey(x, y);
        // The rectangle is half-open, [x0, x1) by [y0, y1), and must hold at least one pixel,
        // since the mean divides by its area.
        return sum / ((x1 - x0) * (y1 - y0));
    }
    int darkPixels(int x0, int y0, int x1, int y1) const
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += grey(x, y) < 100;
        return count;
    }
};

// Just enough of the X protocol to find windows, look at them, move the pointer, type and close.
class XDisplay {
public:
    explicit XDisplay(const std::string& name)
    {
        int screenNumber = 0;
        // xcb_connect reports failure through the connection rather than a null pointer; screen_
        // then stays null and ok() is false.
        c_ = xcb_connect(name.c_str(), &screenNumber);
        if (xcb_connection_has_error(c_))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        // Walks the setup's list of screens to the one the display name chose.
        for (int i = 0; i < screenNumber; ++i)
            xcb_screen_next(&it);
        screen_ = it.data;
        loadKeyboard();
    }
    ~XDisplay() { xcb_disconnect(c_); }
    // Only 24-bit roots are accepted, matching grab, which reads four bytes per pixel as 0xRRGGBB.
    bool ok() const { return screen_ != nullptr && screen_->root_depth == 24; }

    xcb_window_t findWindow(const std::string& title)
    {
        // Only the root's direct children are searched, where top-level windows sit when no window
        // manager reparents them.
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr);
        if (!tree)
            return XCB_NONE;
        xcb_window_t found = XCB_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
            auto* attributes = xcb_get_window_attributes_reply(
                c_, xcb_get_window_attributes(c_, children[i]), nullptr);
            // Windows that are not viewable are skipped even when their title matches, so the
            // first mapped one with the title wins.
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable && name(children[i]) == title)
                found = children[i];
        }
        std::free(tree);
        return found;
    }

    Rect geometry(xcb_window_t window)
    {
        Rect r;
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        auto* t = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, window, screen_->root, 0, 0), nullptr);
        // The origin comes from translating (0, 0) into root coordinates and the size from the
        // geometry; if either reply is missing, the rectangle stays all zeros.
        if (g && t)
            r = {t->dst_x, t->dst_y, g->width, g->height};
        std::free(g);
        std::free(t);
        return r;
    }

    Picture grab(const Rect& r)
    {
        Picture picture;
        auto* image = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, r.x, r.y, r.width, r.height, ~0u),
            nullptr);
        if (!image)
            return picture;
        const int length = xcb_get_image_data_length(image);
        // Any length other than four bytes per pixel leaves the picture 0 by 0 with no pixels.
        if (length == r.width * r.height * 4) {
            picture.width = r.width;
            picture.height = r.height;
            picture.pixels.resize(static_cast<std::size_t>(length) / 4);
            std::memcpy(picture.pixels.data(), xcb_get_image_data(image), length);
        }
        std::free(image);
        return picture;
    }

    void movePointer(int x, int y)
    {
        // Moves to absolute root coordinates: there is no source window and the root is the
        // destination.
        xcb_warp_pointer(c_, XCB_NONE, screen_->root, 0, 0, 0, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
        xcb_flush(c_);
    }

    void focus(xcb_window_t window)
    {
        // If the window stops being viewable, focus reverts to the pointer's root.
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }

    // A left click at a point of the window, in its own coordinates.
    void click(xcb_window_t window, int x, int y)
    {
        const Rect r = geometry(window);
        // The real pointer is moved first, so the server's pointer position agrees with the
        // coordinates in the sent events.
        movePointer(r.x + x, r.y + y);
        for (const uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
            xcb_button_press_event_t event{};
            event.response_type = type;
            event.detail = 1;
            event.root = screen_->root;
            event.event = window;
            event.root_x = static_cast<int16_t>(r.x + x);
            event.root_y = static_cast<int16_t>(r.y + y);
            event.event_x = static_cast<int16_t>(x);
            event.event_y = static_cast<int16_t>(y);
            // The release carries button 1 in its state because the button was down just before
            // it; the press carries none.
            event.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
            event.same_screen = 1;
            // To the window's own client: it takes pointer events through the input extension
            // and selects no core button events that a mask could reach.
            send(window, XCB_EVENT_MASK_NO_EVENT, &event);
        }
    }

    // One key pressed and released; keysym as the X keyboard names it (Latin-1 characters are
    // their own keysyms).
    bool key(xcb_window_t window, uint32_t keysym, uint16_t modifiers = 0)
    {
        for (std::size_t i = 0; i < keysyms_.size(); ++i) {
            if (keysyms_[i] != keysym)
                continue;
            // The mapping holds perKeycode_ keysyms per keycode, so index i is keycode minKeycode_
            // + i / perKeycode_ at level i % perKeycode_; with 4 per keycode, index 42 is keycode
            // minKeycode_ + 10 at level 2, which is skipped.
            const int level = static_cast<int>(i % perKeycode_);
            // Only levels 0 and 1 are used: the plain and the Shift level.
            if (level > 1)
                continue;
            const auto keycode = static_cast<xcb_keycode_t>(minKeycode_ + i / perKeycode_);
            // A keysym found at level 1 is sent with Shift added to whatever modifiers the caller
            // gave.
            const uint16_t state = modifiers | (level == 1 ? XCB_MOD_MASK_SHIFT : 0);
            for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
                xcb_key_press_event_t event{};
                event.response_type = type;
                event.detail = keycode;
                event.root = screen_->root;
                event.event = window;
                event.state = state;
                event.same_screen = 1;
                send(window, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE, &event);
            }
            // Only the first usable match is sent; false means no keycode carries the keysym at
            // level 0 or 1, and nothing was sent.
            return true;
        }
        return false;
    }

    bool type(xcb_window_t window, const std::string& text)
    {
        // Each byte is used as its own keysym; typing stops at the first character with no key,
        // leaving the earlier ones already typed.
        for (const char ch : text)
            if (!key(window, static_cast<unsigned char>(ch)))
                return false;
        return true;
    }

    // What the close button of a window manager does.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        // The window-manager close request: WM_PROTOCOLS as the type, WM_DELETE_WINDOW in the
        // first 32-bit word, the time in the second.
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty mask the event goes to the client that created the window.
        send(window, XCB_EVENT_MASK_NO_EVENT, &event);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        // only_if_exists is 0, so the server creates the atom if it has none of that name;
        // XCB_NONE comes back only when the request fails.
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return result;
    }

    std::string property(xcb_window_t window, xcb_atom_t name)
    {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::string result;
        if (reply)
            result.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return result;
    }

    std::string name(xcb_window_t window)
    {
        const std::string title = property(window, atom("_NET_WM_NAME"));
        // Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME when that is empty or absent.
        return title.empty() ? property(window, XCB_ATOM_WM_NAME) : title;
    }

    void send(xcb_window_t window, uint32_t mask, const void* event)
    {
        // Every core event is 32 bytes on the wire; the typed event is copied into such a buffer
        // for xcb_send_event.
        char bytes[32] = {};
        std::memcpy(bytes, event, sizeof bytes);
        xcb_send_event(c_, 0, window, mask, bytes);
        xcb_flush(c_);
    }

    void loadKeyboard()
    {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        minKeycode_ = setup->min_keycode;
        // Asks for the whole keycode range in one request, e.g. 8..255 gives 248 keycodes.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        // If the mapping request fails, keysyms_ stays empty, so key() finds nothing and returns
        // false.
        if (!reply)
            return;
        perKeycode_ = reply->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
        keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply));
        std::free(reply);
    }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_keycode_t minKeycode_ = 0;
    // Starts at 1 so the division and modulo in key() are defined even when no mapping arrived.
    std::size_t perKeycode_ = 1;
    std::vector<xcb_keysym_t> keysyms_;
};

// Keysyms for keys with no Latin-1 character; kControl is a modifier mask for key()'s modifiers.
inline const uint32_t kKeyF1 = 0xffbe;
inline const uint32_t kKeyLeft = 0xff51;
inline const uint32_t kKeyRight = 0xff53;
inline const uint32_t kKeyReturn = 0xff0d;
inline const uint16_t kControl = XCB_MOD_MASK_CONTROL;

// The binary running on its own, with its output in files; killed if a test leaves it running.
// A launcher (a program and its arguments) may start it, e.g. as another user.
class Xelpor {
public:
    Xelpor(const std::vector<std::string>& args, const std::string& display, const std::string& runtimeDir,
           const std::vector<std::string>& launcher = {})
        : out_(dir_.file("out")), err_(dir_.file("err"))
    {
        // The parent, with the child's pid, returns here; only the child, which sees 0, goes on to
        // set up its environment and exec.
        pid_ = fork();
        if (pid_ != 0)
            return;
        // The test process sets the offscreen platform; removing it lets Qt connect to DISPLAY,
        // the test's X server.
        unsetenv("QT_QPA_PLATFORM");
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        setenv("LC_ALL", "C", 1);
        const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Output goes to files in the private folder, so out() and err() can read it at any time,
        // even after the process has ended.
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> argv;
        for (const std::string& a : launcher)
            argv.push_back(const_cast<char*>(a.c_str()));
        // A launcher's words come first, so the launcher gets the binary and its arguments; execve
        // searches no PATH, so argv[0] must be a full path.
        argv.push_back(const_cast<char*>(XELPOR_BINARY_PATH));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(argv[0], argv.data(), environ);
        // Reached only when execve fails; _exit ends the child without running the test process's
        // exit handlers.
        _exit(127);
    }
    ~Xelpor()
    {
        // A process that has ended is reaped by running(); one still going is killed and waited
        // for, so no stray process or window outlives the test.
        if (running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running()
    {
        if (exited_)
            return false;
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs; any result other than its pid
        // counts as running.
        if (waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        exited_ = true;
        // Same convention as RunResult: the exit code, or 128 plus the signal, so SIGKILL (9)
        // gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    // -1 until running() has seen the process end.
    int status() const { return status_; }
    std::string out() const { return testfiles::read_file(out_); }
    std::string err() const { return testfiles::read_file(err_); }

private:
    // Declared before out_ and err_, so it is constructed first; their initializers call
    // dir_.file.
    testfiles::TempDir dir_;
    std::string out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

// An X server of the test's own, so that no other window on a shared display gets in the way
// (without a window manager every window sits at the top-left corner).
using PrivateXServer = testfiles::PrivateXServer;

}  // namespace xwindow
