// Notifications to the page: backend events from any thread, window resizes from the GTK thread,
// each delivered by evaluating one statement in the main web view on the GTK thread.
// Invariant: the web view is touched only on the GTK thread and only while it is alive (a weak
// reference); events sent before the page exists, or after it is gone, are dropped.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace morvex::shell {

class PageEvents {
public:
    PageEvents();
    ~PageEvents();
    PageEvents(const PageEvents &) = delete;
    PageEvents &operator=(const PageEvents &) = delete;

    // GTK thread, once the main web view exists.
    void attach(WebKitWebView *view);
    // Any thread: the event `name` with its JSON payload.
    void emit(std::string name, std::string payload_json);
    // GTK thread.
    void notify_resized(int width, int height);

private:
    void deliver(const std::string &statement);

    GWeakRef view_;
};

}  // namespace morvex::shell
