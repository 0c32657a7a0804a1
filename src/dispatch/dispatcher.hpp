// The command dispatcher: matches a call's name against the command table and starts its handler
// as a task on the runtime, or, for an immediate command, answers it before returning. Invariant: every call it accepts is answered exactly once, also when the
// handler fails or throws; a call it does not accept is left for the shell to answer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "dispatch/command.hpp"

namespace morvex::dispatch {

using CommandTable = std::map<std::string, Command, std::less<>>;

// "Command {} not found": the shell's answer to a call that invoke_handler did not accept.
std::string command_not_found(std::string_view name);

class Dispatcher {
public:
    Dispatcher(std::shared_ptr<const AppState> state, CommandTable commands, boost::asio::any_io_executor executor);

    // False when no command has that name (the call is then not answered); otherwise the call now
    // belongs to the handler's task, which answers it, or has been answered on this thread.
    bool invoke_handler(CommandCall call);

private:
    std::shared_ptr<const AppState> state_;
    CommandTable commands_;
    boost::asio::any_io_executor executor_;
};

}  // namespace morvex::dispatch
