// Resizing a window that has no frame: a press within a few pixels of the window's border starts
// the desktop's resize from that edge or corner, and the pointer there shows the matching cursor.
// Invariant: the band exists only while the window can be resized (resizable, neither maximized nor
// fullscreen); inside it the page receives no press or motion, everywhere else it receives all.
#pragma once

#include <optional>

#include <gtk/gtk.h>

#include "shell/gobject_ptr.hpp"

namespace morvex::shell {

class ResizeEdges {
public:
    // `content` fills `window`, so the band runs along the border of both. The handlers this
    // connects to `content` reach this object: it must outlive the widget.
    ResizeEdges(GtkWindow *window, GtkWidget *content);
    ResizeEdges(const ResizeEdges &) = delete;
    ResizeEdges &operator=(const ResizeEdges &) = delete;

private:
    static gboolean on_motion(GtkWidget *content, GdkEventMotion *event, gpointer self);
    static gboolean on_press(GtkWidget *content, GdkEventButton *event, gpointer self);
    static gboolean on_leave(GtkWidget *content, GdkEventCrossing *event, gpointer self);

    bool can_resize() const;
    // The page's own cursor comes back when the pointer leaves the band.
    void show_cursor(GtkWidget *content, const char *cursor_name);
    void restore_cursor(GtkWidget *content);

    GtkWindow *window_;
    // Set while the band's cursor shows: the page's cursor to put back (null when it had none).
    std::optional<GObjectPtr<GdkCursor>> page_cursor_;
};

}  // namespace morvex::shell
