// ssh_config_lookup; see ssh_config.hpp.
#include "commands/ssh_config.hpp"

#include <string>

#include "db/ssh_tunnel/ssh_config.hpp"
#include "dispatch/handler_frame.hpp"

namespace morvex::commands {
namespace {

// Looks up one SSH alias and answers with the result; an alias that does not decode is answered
// with that error before any lookup.
dispatch::Answer ssh_config_lookup(dispatch::CommandContext context) {
    auto alias = records::from_command<std::string>(context.name, "alias", context.payload);
    if (!alias) return std::move(alias).error();
    return dispatch::to_answer(db::ssh_config_lookup(*alias));
}

}  // namespace

void register_ssh_config_commands(dispatch::CommandTable &table) {
    // Registered as immediate because the handler is a plain function returning its Answer, not a
    // coroutine.
    table.insert_or_assign("ssh_config_lookup", dispatch::Command::immediate(ssh_config_lookup));
}

}  // namespace morvex::commands
