// The handle that sends an event (a name and its JSON text) to the page. It lives at the bottom so
// that any layer doing long work (tool runs, copies) can report progress without knowing the command
// frame above it. Invariant: an emitter is only called, never inspected; an empty one is never called.
#pragma once

#include <functional>
#include <string>

namespace morvex::runtime {

using EventEmitter = std::function<void(const std::string &event, const std::string &json_text)>;

}  // namespace morvex::runtime
