// The application's URI scheme "morvex": registered secure and CORS-enabled, it serves the embedded
// files under morvex://localhost/ (HTML documents with their content-security policy as a header)
// and the command bridge under morvex://localhost/ipc/. Invariant: nothing is served for any other
// host, and only embedded files are ever served.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "dispatch/dispatcher.hpp"
#include "shell/app_config.hpp"
#include "shell/window.hpp"

namespace morvex::shell {

inline constexpr const char *app_scheme = "morvex";

using WindowSet = std::vector<std::unique_ptr<MainWindow>>;

struct SchemeServices {
    const AppConfig &config;
    dispatch::Dispatcher *dispatcher;  // set before the loop serves the first request
    const WindowSet &windows;          // the bridge serves the pages of these windows only
    std::string bridge_credential;     // carried by the shell object's calls, the only ones the bridge reads
};

// `services` must outlive the context's requests; start-up keeps it until the process ends.
void register_app_scheme(WebKitWebContext *context, SchemeServices &services);

}  // namespace morvex::shell
