// The application window: a GTK window holding one web view, created hidden, without decorations (the
// window is exactly the page's size; the page draws its own title bar, and a band along the border
// resizes it), and locked to the application's origin. A request to close it first lets the page
// write what it still holds, for a bounded moment. Invariant: every call is made on the GTK thread,
// and after the window is destroyed every control is a no-op.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_config.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/resize_edges.hpp"

namespace morvex::shell {

class MainWindow {
public:
    MainWindow(const WindowConfig &config, WebKitWebContext *context, WebKitUserContentManager *content,
               bool controlled_by_automation);
    MainWindow(const MainWindow &) = delete;
    MainWindow &operator=(const MainWindow &) = delete;

    const std::string &label() const { return label_; }
    GtkWindow *gtk_window() const { return window_; }
    WebKitWebView *web_view() const { return view_; }
    bool is_alive() const { return window_ != nullptr; }

    void load_page();
    // Creates the still hidden window's X window and surfaces, so showing it later only maps it.
    void realize();
    // Presents the window, first giving it and the view the page's background when one is known.
    void show(std::optional<Rgba> page_background = std::nullopt);
    void minimize();
    void toggle_maximize();
    void close();
    bool is_maximized() const;
    // Moves the window with the pointer, from the press the page reports as a drag.
    void start_dragging();

    // Called with the new size in logical pixels whenever the window's size changes.
    void on_resized(std::function<void(int width, int height)> handler) { resized_ = std::move(handler); }

private:
    struct ButtonPress {
        guint button = 0;
        int x_root = 0;
        int y_root = 0;
        guint32 time = 0;
    };

    static gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                                     gpointer);
    static gboolean on_context_menu(WebKitWebView *, WebKitContextMenu *menu, GdkEvent *, WebKitHitTestResult *,
                                    gpointer);
    static gboolean on_button_press(GtkWidget *, GdkEventButton *event, gpointer self);
    static gboolean on_configure(GtkWidget *, GdkEventConfigure *event, gpointer self);
    static void on_zoom_changed(WebKitWebView *view, GParamSpec *, gpointer);
    static void on_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason, gpointer);
    static void on_destroyed(GtkWidget *, gpointer self);
    static gboolean on_delete(GtkWidget *, GdkEvent *, gpointer self);
    static void on_page_written(GObject *view, GAsyncResult *result, gpointer self);
    static gboolean on_page_write_bound(gpointer self);
    void paint_background(Rgba colour);
    // Asks the page to write what it holds and closes once it answers or the bound has passed.
    void let_page_write_then_close();
    void close_after_page_write();

    // How long a close waits for the page's answer: its writes are quick, a hung page must not
    // keep the window open.
    static constexpr std::chrono::milliseconds page_write_bound{1000};
    enum class Closing { not_asked, waiting_for_page, page_done };

    std::string label_;
    std::string page_;
    GtkWindow *window_ = nullptr;  // owned by GTK as a toplevel; null once destroyed
    WebKitWebView *view_ = nullptr;
    GObjectPtr<GtkCssProvider> background_css_ = adopt(gtk_css_provider_new());
    ButtonPress last_press_;
    int width_ = 0;
    int height_ = 0;
    std::function<void(int, int)> resized_;
    std::unique_ptr<ResizeEdges> resize_edges_;  // only for a window without decorations
    Closing closing_ = Closing::not_asked;
    GObjectPtr<GCancellable> page_write_cancel_;
    guint page_write_bound_source_ = 0;
};

}  // namespace morvex::shell
