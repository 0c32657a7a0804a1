// Start-up's shared state and the table of every command this build serves.
// Invariant: the state is created once, fully, before any call can reach a handler.
#include "app/startup.hpp"

#include <filesystem>
#include <utility>

#include "commands/backup.hpp"
#include "commands/connection.hpp"
#include "commands/data.hpp"
#include "commands/export.hpp"
#include "commands/known_hosts.hpp"
#include "commands/query.hpp"
#include "commands/roles.hpp"
#include "commands/saved_connections.hpp"
#include "commands/saved_queries.hpp"
#include "commands/schema.hpp"
#include "commands/server.hpp"
#include "commands/ssh_config.hpp"
#include "commands/system.hpp"
#include "commands/xlsx_import.hpp"
#include "util/json_store.hpp"

namespace morvex::app {

// Called by run() after the window shell has started and before the dispatcher is built, because
// the dispatcher takes the returned pointer in its constructor.
std::shared_ptr<dispatch::AppState> create_app_state(runtime::EventEmitter emit) {
    auto state = std::make_shared<dispatch::AppState>();
    state->pool = std::make_shared<db::PoolManager>();
    state->cancels = db::CancelRegistry::create();
    // The state owns its copy of the callable. The one run() passes captures nothing and forwards
    // to a static object, so it stays valid for as long as the state does.
    state->emit = std::move(emit);
    return state;
}

void remove_stale_store_files() {
    // Read from the file clock because file modification times are expressed in it, so the two
    // compare without conversion. It is taken before the directory is looked up, so a file written
    // from here on is newer than the cutoff.
    const auto started = std::filesystem::file_time_type::clock::now();
    // Without a data directory there is nothing to clean, and start-up goes on.
    if (auto directory = util::data_dir()) util::remove_stale_temporary_files(*directory, started);
}

// Every group adds its commands to the one table passed along by reference, which run() then gives
// to the dispatcher. A new group needs its own call here to be served.
dispatch::CommandTable all_commands() {
    dispatch::CommandTable table;
    commands::register_schema_commands(table);
    commands::register_query_commands(table);
    commands::register_roles_commands(table);
    commands::register_data_commands(table);
    commands::register_export_commands(table);
    commands::register_server_commands(table);
    commands::register_system_commands(table);
    commands::register_connection_commands(table);
    commands::register_saved_connection_commands(table);
    commands::register_saved_query_commands(table);
    commands::register_known_hosts_commands(table);
    commands::register_ssh_config_commands(table);
    commands::register_xlsx_import_commands(table);
    commands::register_backup_commands(table);
    return table;
}

}  // namespace morvex::app
