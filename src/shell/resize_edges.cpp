// The resize band of a frameless window; see resize_edges.hpp.
// Invariant: a cursor set here is always replaced by the page's again when the pointer leaves the band.
#include "shell/resize_edges.hpp"

#include <optional>

#include "shell/gobject_ptr.hpp"

namespace morvex::shell {

namespace {

// Wide enough to hit, narrow enough to leave the page's own edge controls usable.
constexpr double band_width = 5;
// Along each side, this far from a corner the press resizes both ways.
constexpr double corner_length = 16;

struct Edge {
    GdkWindowEdge edge;
    const char *cursor_name;
};

// -1 near the start of a side, 1 near its end, 0 in between. Near is within the band, or within a
// corner's length when the pointer is on the band that runs the other way.
int side(double position, double length, bool on_other_band) {
    const double reach = on_other_band ? corner_length : band_width;
    if (position < reach) return -1;
    if (position >= length - reach) return 1;
    return 0;
}

std::optional<Edge> edge_at(double x, double y, int width, int height) {
    const bool on_vertical_band = x < band_width || x >= width - band_width;
    const bool on_horizontal_band = y < band_width || y >= height - band_width;
    if (!on_vertical_band && !on_horizontal_band) return std::nullopt;
    const int horizontal = side(x, width, on_horizontal_band);
    const int vertical = side(y, height, on_vertical_band);
    // By horizontal, then vertical side; the middle never applies, since one side is always set.
    static constexpr Edge edges[3][3] = {
        {{GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
         {GDK_WINDOW_EDGE_WEST, "w-resize"},
         {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"}},
        {{GDK_WINDOW_EDGE_NORTH, "n-resize"}, {GDK_WINDOW_EDGE_NORTH, "n-resize"}, {GDK_WINDOW_EDGE_SOUTH, "s-resize"}},
        {{GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
         {GDK_WINDOW_EDGE_EAST, "e-resize"},
         {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"}},
    };
    return edges[horizontal + 1][vertical + 1];
}

// The edge under an event of `content`'s own window; events of other windows are not in the band.
std::optional<Edge> edge_under(GtkWidget *content, GdkWindow *event_window, double x, double y) {
    if (event_window != gtk_widget_get_window(content)) return std::nullopt;
    return edge_at(x, y, gtk_widget_get_allocated_width(content), gtk_widget_get_allocated_height(content));
}

}  // namespace

ResizeEdges::ResizeEdges(GtkWindow *window, GtkWidget *content) : window_(window) {
    gtk_widget_add_events(content, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(content, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(content, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(content, "leave-notify-event", G_CALLBACK(on_leave), this);
}

bool ResizeEdges::can_resize() const {
    if (!gtk_window_get_resizable(window_) || gtk_window_is_maximized(window_)) return false;
    GdkWindow *toplevel = gtk_widget_get_window(GTK_WIDGET(window_));
    return toplevel != nullptr && (gdk_window_get_state(toplevel) & GDK_WINDOW_STATE_FULLSCREEN) == 0;
}

void ResizeEdges::show_cursor(GtkWidget *content, const char *cursor_name) {
    GdkWindow *target = gtk_widget_get_window(content);
    if (!page_cursor_) {
        GdkCursor *page_cursor = gdk_window_get_cursor(target);
        page_cursor_.emplace(page_cursor != nullptr ? retain(page_cursor) : nullptr);
    }
    const auto cursor = adopt(gdk_cursor_new_from_name(gdk_window_get_display(target), cursor_name));
    gdk_window_set_cursor(target, cursor.get());
}

void ResizeEdges::restore_cursor(GtkWidget *content) {
    if (!page_cursor_) return;
    if (GdkWindow *target = gtk_widget_get_window(content)) gdk_window_set_cursor(target, page_cursor_->get());
    page_cursor_.reset();
}

gboolean ResizeEdges::on_motion(GtkWidget *content, GdkEventMotion *event, gpointer self) {
    auto &edges = *static_cast<ResizeEdges *>(self);
    const auto edge = edges.can_resize() ? edge_under(content, event->window, event->x, event->y) : std::nullopt;
    if (!edge) {
        edges.restore_cursor(content);
        return FALSE;
    }
    edges.show_cursor(content, edge->cursor_name);
    return TRUE;
}

gboolean ResizeEdges::on_press(GtkWidget *content, GdkEventButton *event, gpointer self) {
    auto &edges = *static_cast<ResizeEdges *>(self);
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY || !edges.can_resize()) return FALSE;
    const auto edge = edge_under(content, event->window, event->x, event->y);
    if (!edge) return FALSE;
    edges.restore_cursor(content);
    gtk_window_begin_resize_drag(edges.window_, edge->edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

gboolean ResizeEdges::on_leave(GtkWidget *content, GdkEventCrossing *, gpointer self) {
    static_cast<ResizeEdges *>(self)->restore_cursor(content);
    return FALSE;
}

}  // namespace morvex::shell
