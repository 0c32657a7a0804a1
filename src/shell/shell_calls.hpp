// The page's window and dialog calls (window.show, dialog.open, ...), received through the script
// message handler and answered through its reply. Invariant: a call is served only while the main
// web view shows one of our own pages; each call is answered exactly once.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/window.hpp"

namespace morvex::shell {

// Registers the handler on `content` (the main web view's content manager). `window` must outlive
// the content manager's signals, as it does: both live until the process ends.
void serve_shell_calls(WebKitUserContentManager *content, MainWindow &window);

}  // namespace morvex::shell
