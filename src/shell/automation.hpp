// Automation mode, for the smoke suite driving the real window through WebKitWebDriver: the web
// context accepts a session and hands it the main window's web view. Invariant: nothing here is
// active unless the program was started with --automation.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <webkit2/webkit2.h>

#include "dispatch/command.hpp"
#include "shell/app_config.hpp"
#include "shell/window.hpp"

namespace morvex::shell {

inline constexpr const char *automation_flag = "--automation";

void allow_automation(WebKitWebContext *context, const AppConfig &config, MainWindow &window);

// With MORVEX_TEST_EVENT set, emits that event through `emit` from the runtime every 200 ms, so a
// test can see a backend event cross to the page. Only start-up in automation mode calls this.
void start_test_events(runtime::EventEmitter emit, const boost::asio::any_io_executor &runtime);

}  // namespace morvex::shell
