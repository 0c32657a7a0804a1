// Everything the test host serves from, shared by all its connections for the process's lifetime.
// Invariant: `events` is constructed before `dispatcher`, whose state emits into it.
#pragma once

#include <memory>

#include "command_log.hpp"
#include "dispatch/dispatcher.hpp"
#include "event_stream.hpp"
#include "page_files.hpp"
#include "scripted_shell.hpp"

namespace morvex::test_host {

struct HostServices {
    EventHub events;
    ScriptedShell shell;
    CommandLog commands;
    PageFiles page;
    std::shared_ptr<dispatch::Dispatcher> dispatcher;
};

}  // namespace morvex::test_host
