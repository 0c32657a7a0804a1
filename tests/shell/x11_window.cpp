// Finding the program's window and reading and driving it through Xlib; see x11_window.hpp.
#include "x11_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <climits>
#include <stdexcept>
#include <thread>

namespace morvex::shell_smoke {

namespace {

// Finds a program's top-level window by its WM_CLASS instance, then reads its geometry, icon and
// pixels and sends it input over one X connection. The constructor opens the display, checks for
// XTEST and polls the root's children until a match is viewable; the other members then work on
// the stored display_ and window_. drag() builds on geometry() to turn window coordinates into
// root ones. any_mapped() needs no object, as it opens and closes a connection of its own.
constexpr auto find_timeout = std::chrono::seconds(30);
// Often enough to catch the window's first frames, which last a few tens of milliseconds.
constexpr auto find_pause = std::chrono::milliseconds(2);
constexpr int drag_steps = 12;
// Time for the program to handle one step of a drag, as a hand's movement would give it.
constexpr auto drag_step_pause = std::chrono::milliseconds(30);

// Another program's window, or one that is closing, can vanish between listing the windows and reading
// one of them. Xlib's default handler would end the test process for that; every call here checks its
// own result instead.
int keep_going_after_x_error(Display *, XErrorEvent *) { return 0; }

// The error handler is process-wide and is installed before connecting, so it covers each request
// made on the new display. The null name makes Xlib take the display from the DISPLAY variable.
Display *open_display() {
    XSetErrorHandler(&keep_going_after_x_error);
    return XOpenDisplay(nullptr);
}

bool has_instance(Display *display, Window window, const std::string &instance) {
    XClassHint hint{};
    // Zero means the window has no WM_CLASS or has vanished; both count as no match. On success
    // the two strings belong to the caller and are freed separately, after the comparison.
    if (XGetClassHint(display, window, &hint) == 0) return false;
    const bool matches = hint.res_name != nullptr && instance == hint.res_name;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return matches;
}

// Looks only at direct children of the root, so a window that a window manager has put inside a
// frame is not found. Xlib lists children from bottom to top, so the lowest match wins. Returns 0
// both for no match and for a failed query.
Window find_mapped(Display *display, const std::string &instance) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            has_instance(display, children[i], instance)) {
            found = children[i];
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

void pause_for_a_step(Display *display) {
    // Sends the buffered requests and waits for the server to process them; without this they
    // could sit in the client during the sleep and the steps would bunch together.
    XSync(display, False);
    std::this_thread::sleep_for(drag_step_pause);
}

}  // namespace

ProgramWindow::ProgramWindow(const std::string &instance) {
    display_ = open_display();
    if (display_ == nullptr) throw std::runtime_error("no X display");
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
        // The destructor does not run when the constructor throws, so each failure from here on
        // closes the display itself.
        XCloseDisplay(display_);
        throw std::runtime_error("the X server has no XTEST extension");
    }
    const auto give_up = std::chrono::steady_clock::now() + find_timeout;
    while ((window_ = find_mapped(display_, instance)) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            XCloseDisplay(display_);
            throw std::runtime_error("no mapped window of " + instance);
        }
        std::this_thread::sleep_for(find_pause);
    }
}

ProgramWindow::~ProgramWindow() { XCloseDisplay(display_); }

WindowGeometry ProgramWindow::geometry() {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window_, &attributes) == 0) throw std::runtime_error("the window is gone");
    Window child = 0;
    int x = 0, y = 0;
    // The x and y in the attributes are relative to the parent window, so the window's origin is
    // translated to root coordinates instead.
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return WindowGeometry{x, y, attributes.width, attributes.height};
}

std::vector<IconImage> ProgramWindow::icon() {
    const Atom property = XInternAtom(display_, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    // The length is counted in 32-bit units, and this bound takes in the whole property. A window
    // without the property still gives Success, with format 0 and no data, so the loop below is
    // skipped and the result is empty.
    if (XGetWindowProperty(display_, window_, property, 0, LONG_MAX / 4, False, XA_CARDINAL, &type, &format, &count,
                           &remaining, &data) != Success) {
        return {};
    }
    std::vector<IconImage> images;
    // Xlib hands 32-bit items back as longs.
    const auto *items = reinterpret_cast<const unsigned long *>(data);
    // The property is a run of images, each a width, a height and then the pixels. For the items
    // 2, 1, p, q the header moves at to 2, the two pixels move it to 4, and the loop ends because
    // no further header fits in a count of 4.
    for (unsigned long at = 0; format == 32 && at + 2 <= count;) {
        IconImage image{static_cast<int>(items[at]), static_cast<int>(items[at + 1]), {}};
        const auto pixels = static_cast<unsigned long>(image.width) * static_cast<unsigned long>(image.height);
        at += 2;
        // An image that claims more pixels than remain is dropped, and those read before it are
        // kept.
        if (at + pixels > count) break;
        for (unsigned long i = 0; i < pixels; ++i) image.argb.push_back(static_cast<std::uint32_t>(items[at + i]));
        at += pixels;
        images.push_back(std::move(image));
    }
    if (data != nullptr) XFree(data);
    return images;
}

std::uint32_t ProgramWindow::colour_at(int x, int y) {
    XImage *image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("the window's pixels cannot be read");
    const unsigned long pixel = XGetPixel(image, 0, 0);
    // The channel of each mask, scaled to eight bits whatever the visual's depth.
    const auto channel = [pixel](unsigned long mask) {
        // The lowest set bit of the mask gives the shift, so a mask must not be zero. With a 5-bit
        // red mask 0xF800 the shift is 11 and a full channel gives 31 * 255 / 31 = 255; with a
        // 6-bit green mask 0x07E0 a value of 32 gives 32 * 255 / 63 = 129.
        const auto shift = static_cast<unsigned>(__builtin_ctzl(mask));
        return static_cast<std::uint32_t>((pixel & mask) >> shift) * 255u / static_cast<std::uint32_t>(mask >> shift);
    };
    const std::uint32_t colour = channel(image->red_mask) << 16 | channel(image->green_mask) << 8 |
                                 channel(image->blue_mask);
    XDestroyImage(image);
    return colour;
}

bool ProgramWindow::any_mapped(const std::string &instance) {
    Display *display = open_display();
    if (display == nullptr) throw std::runtime_error("no X display");
    const bool mapped = find_mapped(display, instance) != 0;
    XCloseDisplay(display);
    return mapped;
}

void ProgramWindow::drag(int from_x, int from_y, int to_x, int to_y) {
    // Read once, before the press: if the drag moves the window, the pointer must keep to its
    // planned path on the screen and not chase the moving origin.
    const auto origin = geometry();
    XTestFakeMotionEvent(display_, -1, origin.x + from_x, origin.y + from_y, CurrentTime);
    pause_for_a_step(display_);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    pause_for_a_step(display_);
    for (int step = 1; step <= drag_steps; ++step) {
        // Multiplying before dividing makes the last step land exactly on the target. From 10 to
        // 100, step 1 gives 10 + 90 / 12 = 17 and step 12 gives 100; dividing first would stop at
        // 94.
        const int x = from_x + (to_x - from_x) * step / drag_steps;
        const int y = from_y + (to_y - from_y) * step / drag_steps;
        XTestFakeMotionEvent(display_, -1, origin.x + x, origin.y + y, CurrentTime);
        pause_for_a_step(display_);
    }
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    pause_for_a_step(display_);
}

void ProgramWindow::request_close() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. This is only a request: the call returns without waiting for the program to act on
    // it.
    XSendEvent(display_, window_, False, NoEventMask, &event);
    XSync(display_, False);
}

}  // namespace morvex::shell_smoke
