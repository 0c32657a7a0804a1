// The process's start-up routine, which main calls and which never returns: it ends the process
// when the window closes (status 0) or when start-up fails (status 101).
#pragma once

namespace morvex::app {

// `--automation` among the arguments lets WebKitWebDriver drive the window (the smoke suite).
[[noreturn]] void run(int argc, char **argv);

}  // namespace morvex::app
