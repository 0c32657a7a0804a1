// The command bridge in the window: POST morvex://localhost/ipc/<command> with the arguments as the
// body, answered through the dispatcher with the protocol the test host shares.
// Invariant: only the web view of one of our windows, showing one of our own pages, is served; a body
// is read only from a call that carries the bridge credential (see bridge_credential.hpp); the request
// is finished exactly once, on the GTK thread, whichever runtime thread answers the command.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "dispatch/dispatcher.hpp"
#include "shell/window.hpp"

namespace morvex::shell {

void serve_bridge_call(WebKitURISchemeRequest *request, std::string command, dispatch::Dispatcher &dispatcher,
                       const std::vector<std::unique_ptr<MainWindow>> &windows, std::string_view credential);

}  // namespace morvex::shell
