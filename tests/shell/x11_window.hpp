// The program's top-level window as the X server sees it, for what the page cannot tell: the X
// window's real size (frame and title bar included), its icon property, the colour it shows, and
// real pointer presses and drags on it (through the XTEST extension), and the desktop's request to close it. Invariant: only this process's own display is used
// (the Xvfb that xvfb-run started for the test), and the connection is closed with the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace morvex::shell_smoke {

struct WindowGeometry {
    int x, y;  // in the root window
    int width, height;
    friend bool operator==(const WindowGeometry &, const WindowGeometry &) = default;
};

// One image of the _NET_WM_ICON property: ARGB pixels, row by row, not premultiplied.
struct IconImage {
    int width, height;
    std::vector<std::uint32_t> argb;
};

class ProgramWindow {
public:
    // Waits (a hang guard of 30 s) for the mapped top-level window whose WM_CLASS instance is
    // `instance`; throws std::runtime_error without a display, XTEST or such a window.
    explicit ProgramWindow(const std::string &instance);
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow &) = delete;
    ProgramWindow &operator=(const ProgramWindow &) = delete;

    WindowGeometry geometry();
    std::vector<IconImage> icon();
    // The colour the window shows at (x, y), as 0xRRGGBB: what is on the screen, whoever drew it.
    std::uint32_t colour_at(int x, int y);
    // Presses the first button at (from_x, from_y) of the window, moves to (to_x, to_y) in small
    // steps and releases there, as a hand on a mouse would.
    void drag(int from_x, int from_y, int to_x, int to_y);
    // Asks the program to close the window, as a desktop's close button does (WM_DELETE_WINDOW).
    void request_close();

    // True while a top-level window whose WM_CLASS instance is `instance` is mapped.
    static bool any_mapped(const std::string &instance);

private:
    Display *display_ = nullptr;
    Window window_ = 0;
};

}  // namespace morvex::shell_smoke
