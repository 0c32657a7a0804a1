// The window shell, started in two steps on the calling (main) thread. start_shell starts GTK and the
// web context, creates the configured windows hidden and starts loading their pages; run_shell gives
// the scheme its dispatcher, calls the setup hook and runs the GTK loop until the last window closes.
// Between the two the web engine's processes start on their own, while the caller builds what the
// pages' calls need. Invariant: every GTK and WebKit call stays on this thread; the pages' requests,
// PageEvents and the bridge's replies are served only by the loop, which first runs in run_shell: the
// main thread owns the loop's context from start_shell on, so what another thread posts earlier waits.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "dispatch/dispatcher.hpp"
#include "runtime/result.hpp"
#include "shell/app_config.hpp"
#include "shell/events.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/scheme.hpp"
#include "shell/window.hpp"

namespace morvex::shell {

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
    friend Result<Shell *> start_shell(const AppConfig &, PageEvents &, const ShellOptions &);
    friend int run_shell(Shell &, dispatch::Dispatcher &, const std::function<void(Shell &)> &);
    GObjectPtr<WebKitWebContext> context_;
    std::vector<std::unique_ptr<MainWindow>> windows_;
    std::unique_ptr<SchemeServices> services_;
    int open_windows_ = 0;
};

// The started shell, which lives until the process ends, or why it cannot start (no display, for one).
// `config` and `events` must live as long.
Result<Shell *> start_shell(const AppConfig &config, PageEvents &events, const ShellOptions &options);

// Answers 0 once the windows are closed. `dispatcher` must live until the process ends.
int run_shell(Shell &shell, dispatch::Dispatcher &dispatcher, const std::function<void(Shell &)> &setup_hook);

}  // namespace morvex::shell
