// The role commands: `list_roles` by a `connectionId` text, the other three by a `request` record
// naming its own connection.
// Invariant: a record (and any password in it) goes to the driver as read and is written nowhere.
#include "commands/roles.hpp"

#include <string>

#include "dispatch/handler_frame.hpp"
#include "records/server_requests.hpp"

namespace morvex::commands {

using db::DatabaseDriver;

void register_roles_commands(dispatch::CommandTable &table) {
    table.emplace("list_roles", dispatch::driver_command<std::string>(
                                    {"connectionId"},
                                    [](DatabaseDriver &driver, const std::string &) { return driver.list_roles(); }));
    table.emplace("create_role",
                  dispatch::driver_command<records::CreateRoleRequest>(
                      {"request"}, [](DatabaseDriver &driver, const records::CreateRoleRequest &request) {
                          return driver.create_role(request);
                      }));
    table.emplace("drop_role", dispatch::driver_command<records::DropRoleRequest>(
                                   {"request"}, [](DatabaseDriver &driver, const records::DropRoleRequest &request) {
                                       return driver.drop_role(request.name);
                                   }));
    table.emplace("alter_role", dispatch::driver_command<records::AlterRoleRequest>(
                                    {"request"}, [](DatabaseDriver &driver, const records::AlterRoleRequest &request) {
                                        return driver.alter_role(request);
                                    }));
}

}  // namespace morvex::commands
