// Delivering notifications to the page; see events.hpp.
#include "shell/events.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "shell/gobject_ptr.hpp"
#include "shell/shell_script.hpp"

namespace morvex::shell {

namespace {

// Owns its copies of the texts, because emit's caller may be gone from the call before the GTK
// thread reads them.
struct PendingEvent {
    PageEvents *events;
    std::string name;
    std::string payload_json;
};

}  // namespace

PageEvents::PageEvents() { g_weak_ref_init(&view_, nullptr); }

PageEvents::~PageEvents() { g_weak_ref_clear(&view_); }

// Takes no strong reference, so attaching does not prolong the view's life.
void PageEvents::attach(WebKitWebView *view) { g_weak_ref_set(&view_, view); }

void PageEvents::emit(std::string name, std::string payload_json) {
    // The PageEvents object lives for the whole process (start-up keeps it until the process ends).
    auto *pending = new PendingEvent{this, std::move(name), std::move(payload_json)};
    // The null context is the default one, which the GTK thread runs. A caller already on that
    // thread may have the event delivered before this returns; from another thread it is queued.
    // The last argument frees the record after the single run.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            const auto *event = static_cast<PendingEvent *>(data);
            event->events->deliver(page_notification("event", event->name, event->payload_json));
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<PendingEvent *>(data); });
}

void PageEvents::notify_resized(int width, int height) {
    // Already on the GTK thread, so it skips emit's queue. A size of 800 by 600 is sent as
    // {"height":600,"width":800}, since the library sorts keys.
    deliver(page_notification("resized", "", nlohmann::json{{"width", width}, {"height", height}}.dump()));
}

void PageEvents::deliver(const std::string &statement) {
    // The weak reference yields a strong one or null; holding it keeps the view alive through the
    // call below.
    const GObjectPtr<WebKitWebView> view(static_cast<WebKitWebView *>(g_weak_ref_get(&view_)));
    if (!view) return;
    // No callback is passed, so the statement's result and any script error go unreported.
    webkit_web_view_evaluate_javascript(view.get(), statement.c_str(), static_cast<gssize>(statement.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

}  // namespace morvex::shell
