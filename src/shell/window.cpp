// Creating the window and its web view, its controls, and the web view's locks: navigation only
// within the application's origin, no new windows, no history or inspector items in the context
// menu, no native zoom. Invariant: a navigation that leaves the origin is ignored, never followed.
#include "shell/window.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "shell/app_origin.hpp"
#include "shell/gobject_ptr.hpp"

namespace morvex::shell {

namespace {

// The shell object's own function (the page cannot replace it), answering once the page's writes
// have landed.
constexpr const char *page_write_call = "return window.__MORVEX_SHELL__.__beforeClose();";

constexpr std::array removed_menu_actions{
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,      WEBKIT_CONTEXT_MENU_ACTION_STOP,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,  WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
};

GdkRGBA to_gdk(Rgba colour) {
    return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
}

WebKitSettings *web_view_settings() {
    WebKitSettings *settings = webkit_settings_new();
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    return settings;
}

}  // namespace

MainWindow::MainWindow(const WindowConfig &config, WebKitWebContext *context, WebKitUserContentManager *content,
                       bool controlled_by_automation)
    : label_(config.label), page_(config.page) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, config.title.c_str());
    gtk_window_set_default_size(window_, static_cast<gint>(config.width), static_cast<gint>(config.height));
    gtk_window_set_resizable(window_, config.resizable);
    gtk_window_set_focus_on_map(window_, config.focus_at_creation);
    // Client-side decorations would add a title bar and a resize margin to the window's size; without
    // them the window is the page's size, and the band of ResizeEdges takes the frame's place.
    gtk_window_set_decorated(window_, config.decorations);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                   GTK_STYLE_PROVIDER(background_css_.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    const auto settings = adopt(web_view_settings());
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                         "settings", settings.get(), "is-controlled-by-automation",
                                         controlled_by_automation ? TRUE : FALSE, nullptr));
    paint_background(config.background);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    if (!config.zoom_hotkeys_enabled)
        g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    if (!config.decorations) resize_edges_ = std::make_unique<ResizeEdges>(window_, GTK_WIDGET(view_));

    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroyed), this);
    if (config.visible_at_creation) show();
}

void MainWindow::load_page() {
    if (view_) webkit_web_view_load_uri(view_, app_address(page_).c_str());
}

void MainWindow::realize() {
    if (window_) gtk_widget_realize(GTK_WIDGET(window_));
}

void MainWindow::paint_background(Rgba colour) {
    const auto css = fmt::format("window {{ background-color: rgba({}, {}, {}, {}); }}", colour.red, colour.green,
                                 colour.blue, colour.alpha / 255.0);
    gtk_css_provider_load_from_data(background_css_.get(), css.c_str(), static_cast<gssize>(css.size()), nullptr);
    const GdkRGBA background = to_gdk(colour);
    if (view_) webkit_web_view_set_background_color(view_, &background);
}

void MainWindow::show(std::optional<Rgba> page_background) {
    if (!window_) return;
    // Until the view's first frame arrives the window shows this colour, so it must be the page's.
    if (page_background) paint_background(*page_background);
    gtk_window_present(window_);
}

void MainWindow::minimize() {
    if (window_) gtk_window_iconify(window_);
}

void MainWindow::toggle_maximize() {
    if (!window_) return;
    if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
    } else {
        gtk_window_maximize(window_);
    }
}

void MainWindow::close() {
    if (window_) gtk_window_close(window_);
}

bool MainWindow::is_maximized() const { return window_ != nullptr && gtk_window_is_maximized(window_); }

void MainWindow::start_dragging() {
    if (!window_ || last_press_.button == 0) return;
    gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.x_root, last_press_.y_root,
                               last_press_.time);
}

gboolean MainWindow::on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                                      gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto *action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && is_app_address(uri)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);  // also a dropped file, which would open it
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // A response the view cannot show would become a download.
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

gboolean MainWindow::on_context_menu(WebKitWebView *, WebKitContextMenu *menu, GdkEvent *, WebKitHitTestResult *,
                                     gpointer) {
    GList *items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList *each = items; each != nullptr; each = each->next) {
        auto *item = static_cast<WebKitContextMenuItem *>(each->data);
        const auto action = webkit_context_menu_item_get_stock_action(item);
        for (const auto removed : removed_menu_actions) {
            if (action == removed) {
                webkit_context_menu_remove(menu, item);
                break;
            }
        }
    }
    g_list_free(items);
    // TRUE shows nothing, for a menu left with no items.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

gboolean MainWindow::on_button_press(GtkWidget *, GdkEventButton *event, gpointer self) {
    if (event->type == GDK_BUTTON_PRESS) {
        static_cast<MainWindow *>(self)->last_press_ = ButtonPress{event->button, static_cast<int>(event->x_root),
                                                                   static_cast<int>(event->y_root), event->time};
    }
    return FALSE;  // the page still receives the press
}

gboolean MainWindow::on_configure(GtkWidget *, GdkEventConfigure *event, gpointer self) {
    auto *window = static_cast<MainWindow *>(self);
    if (event->width != window->width_ || event->height != window->height_) {
        window->width_ = event->width;
        window->height_ = event->height;
        if (window->resized_) window->resized_(event->width, event->height);
    }
    return FALSE;
}

void MainWindow::on_zoom_changed(WebKitWebView *view, GParamSpec *, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void MainWindow::on_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason, gpointer) {
    // A page whose process crashed or ran out of memory would leave the window blank; one the
    // program ended itself is on its way out with the window.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    webkit_web_view_reload(view);
}

// Every close (the title bar's button, the desktop's close request) arrives here first.
gboolean MainWindow::on_delete(GtkWidget *, GdkEvent *, gpointer self) {
    auto *window = static_cast<MainWindow *>(self);
    switch (window->closing_) {
    case Closing::not_asked:
        if (window->view_ == nullptr) return FALSE;
        window->let_page_write_then_close();
        return TRUE;
    case Closing::waiting_for_page: return TRUE;
    case Closing::page_done: return FALSE;
    }
    return FALSE;
}

void MainWindow::let_page_write_then_close() {
    closing_ = Closing::waiting_for_page;
    page_write_cancel_ = adopt(g_cancellable_new());
    webkit_web_view_call_async_javascript_function(view_, page_write_call, -1, nullptr, nullptr, nullptr,
                                                   page_write_cancel_.get(), on_page_written, this);
    page_write_bound_source_ = g_timeout_add(static_cast<guint>(page_write_bound.count()), on_page_write_bound, this);
}

// An answer or a failure (no shell object, a crashed page) alike: the page has done what it could.
void MainWindow::on_page_written(GObject *view, GAsyncResult *result, gpointer self) {
    GError *failure = nullptr;
    const auto answer = adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &failure));
    const GErrorPtr error(failure);
    // Cancelled: the bound has passed and the window is closing already.
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    static_cast<MainWindow *>(self)->close_after_page_write();
}

gboolean MainWindow::on_page_write_bound(gpointer self) {
    auto *window = static_cast<MainWindow *>(self);
    window->page_write_bound_source_ = 0;
    window->close_after_page_write();
    return G_SOURCE_REMOVE;
}

void MainWindow::close_after_page_write() {
    if (closing_ != Closing::waiting_for_page) return;
    closing_ = Closing::page_done;
    if (page_write_bound_source_ != 0) g_source_remove(std::exchange(page_write_bound_source_, 0));
    g_cancellable_cancel(page_write_cancel_.get());
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::on_destroyed(GtkWidget *, gpointer self) {
    auto *window = static_cast<MainWindow *>(self);
    window->window_ = nullptr;
    window->view_ = nullptr;
}

}  // namespace morvex::shell
