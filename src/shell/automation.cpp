// Automation mode; see automation.hpp.
#include "shell/automation.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

namespace morvex::shell {

namespace {

// Lets a WebDriver session drive the existing main window and can feed the page a steady run of
// test events. allow_automation ties one AutomationTarget to the context; when a session starts,
// on_automation_started sets its identity and passes the same target on to the session's
// create-web-view signal, which answers with the main window's view. Independently,
// start_test_events spawns emit_repeatedly on the runtime, where it emits numbered payloads in an
// endless loop.
constexpr const char *test_event_variable = "MORVEX_TEST_EVENT";
constexpr auto test_event_interval = std::chrono::milliseconds(200);
// Characters that would end a string, a statement or a script element if passed unescaped.
constexpr const char *test_event_text = "quote \" backslash \\ newline \n separator \u2028 </script>";

struct AutomationTarget {
    const AppConfig &config;
    MainWindow &window;
};

WebKitWebView *on_create_web_view(WebKitAutomationSession *, gpointer target) {
    return static_cast<AutomationTarget *>(target)->window.web_view();
}

// The driver reports the name and version as the session's browser.
void on_automation_started(WebKitWebContext *, WebKitAutomationSession *session, gpointer data) {
    auto *target = static_cast<AutomationTarget *>(data);
    // Parts sscanf does not match keep their zero: "0.5.6" gives 0, 5, 6, and "2.1" would give 2,
    // 1, 0.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(target->config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    WebKitApplicationInfo *info = webkit_application_info_new();
    webkit_application_info_set_name(info, target->config.product_name.c_str());
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), target);
}

// Both parameters are taken by value because the coroutine goes on after start_test_events has
// returned.
boost::asio::awaitable<void> emit_repeatedly(runtime::EventEmitter emit, std::string name) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (int sequence = 1;; ++sequence) {
        // dump() escapes the quote, backslash and newline but leaves U+2028 and the script end tag
        // as they are.
        emit(name, nlohmann::json{{"sequence", sequence}, {"text", test_event_text}}.dump());
        timer.expires_after(test_event_interval);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
}

}  // namespace

void allow_automation(WebKitWebContext *context, const AppConfig &config, MainWindow &window) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // Both outlive the context's signals: start-up keeps them until the process ends.
    auto *target = new AutomationTarget{config, window};
    // The closure owns the target: it is deleted when the handler is released, not after a signal,
    // so each session started gets the same one.
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(on_automation_started), target,
        [](gpointer data, GClosure *) { delete static_cast<AutomationTarget *>(data); }, GConnectFlags{});
}

void start_test_events(runtime::EventEmitter emit, const boost::asio::any_io_executor &runtime) {
    const char *name = std::getenv(test_event_variable);
    if (name == nullptr || *name == '\0') return;
    boost::asio::co_spawn(runtime, emit_repeatedly(std::move(emit), name), boost::asio::detached);
}

}  // namespace morvex::shell
