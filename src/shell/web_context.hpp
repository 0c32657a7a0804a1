// The web context every window shares: website data (the page's local storage) kept in a directory
// under the data directory, and the application's scheme. Invariant: storage persists between
// runs unless the configuration asks for an incognito window or no data directory can be made.
#pragma once

#include <filesystem>
#include <optional>

#include <webkit2/webkit2.h>

#include "shell/gobject_ptr.hpp"

namespace morvex::shell {

// MORVEX_WEBVIEW_DATA_DIR when set (tests point it at a temporary directory), else "webview" in
// the data directory; created readable by the user alone. None when it cannot be made.
std::optional<std::filesystem::path> webview_data_directory();

GObjectPtr<WebKitWebContext> create_web_context(bool incognito);

}  // namespace morvex::shell
