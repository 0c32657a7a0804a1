// ssh_config_lookup; see ssh_config.hpp.
#include "commands/ssh_config.hpp"

#include <string>

#include "app/handler_frame.hpp"
#include "db/ssh_tunnel/ssh_config.hpp"

namespace morvex::commands {
namespace {

app::Answer ssh_config_lookup(app::CommandContext context) {
    auto alias = records::from_command<std::string>(context.name, "alias", context.payload);
    if (!alias) return std::move(alias).error();
    return app::to_answer(db::ssh_config_lookup(*alias));
}

}  // namespace

void register_ssh_config_commands(app::CommandTable &table) {
    table.insert_or_assign("ssh_config_lookup", app::Command::immediate(ssh_config_lookup));
}

}  // namespace morvex::commands
