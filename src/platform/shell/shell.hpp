// The window shell: GTK and the web context started on the calling (main) thread, the configured
// windows created hidden and their pages loaded, the setup hook called, then the GTK loop run until
// the last window closes. Invariant: every GTK and WebKit call stays on this thread; other threads
// reach the page only through PageEvents and the bridge's replies, both posted to this loop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app_config.hpp"
#include "app/dispatcher.hpp"
#include "platform/shell/events.hpp"
#include "platform/shell/window.hpp"

namespace morvex::platform::shell {

// The exit status of a shell that cannot start (no display, for one).
inline constexpr int shell_start_failure = 101;

struct ShellOptions {
    // Driven by WebKitWebDriver: the web context accepts an automation session and hands it the
    // main window's web view.
    bool automation = false;
};

class Shell {
public:
    // The window with that label, or nullptr.
    MainWindow *window(std::string_view label) const;
    // Runs `task` once on the GTK thread after `delay`.
    void after(std::chrono::milliseconds delay, std::function<void()> task);

private:
    friend int run_shell(const app::AppConfig &, app::Dispatcher &, PageEvents &, const ShellOptions &,
                         const std::function<void(Shell &)> &);
    std::vector<std::unique_ptr<MainWindow>> windows_;
};

// Answers shell_start_failure when the shell cannot start, otherwise 0 once the windows are closed.
int run_shell(const app::AppConfig &config, app::Dispatcher &dispatcher, PageEvents &events,
              const ShellOptions &options, const std::function<void(Shell &)> &setup_hook);

}  // namespace morvex::platform::shell
