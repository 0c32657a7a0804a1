// The connect, test_connection and disconnect commands, and the hiding of a configuration's
// passwords in the failure texts they answer. Invariant: no failure text of these commands leaves
// without passing through redact_passwords with the configuration of the attempt.
#pragma once

#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "records/connection_config.hpp"

namespace morvex::commands {

// The message with `password` and `ssh_password` (each of 3 or more characters), and their
// percent-encoded forms, replaced by "****".
std::string redact_passwords(std::string_view message, const records::ConnectionConfig &config);

void register_connection_commands(app::CommandTable &table);

}  // namespace morvex::commands
