// Start-up: the shared state is complete, the stores' stale temporary files are removed, and the
// command table holds exactly the commands this build serves (commands whose bodies are not built
// are absent, so they are answered "not found").
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "app/startup.hpp"
#include "platform/test_files.hpp"

namespace morvex::app {
namespace {

// Checks what start-up leaves behind, in three independent tests. The first builds the shared
// state with a callback and sends one event through it. The second prepares a data directory under
// a temporary home, runs the clean-up and compares the names that remain. The third asks for the
// command table and looks at its keys and handlers without calling a handler.
TEST(Startup, StateHoldsBothSharedObjectsAndTheEmitter) {
    bool emitted = false;
    const auto state = create_app_state([&](const std::string &, const std::string &) { emitted = true; });
    ASSERT_NE(state->pool, nullptr);
    ASSERT_NE(state->cancels, nullptr);
    // The callback sets a captured local, so the flag turns true only if the state kept the very
    // emitter it was given.
    state->emit("dump-restore-log", "\"line\"");
    EXPECT_TRUE(emitted);
}

TEST(Startup, TheStoresStaleTemporaryFilesAreRemoved) {
    const morvex::testing::TempDir home;
    // The clean-up takes no directory argument, so the home must point at the temporary directory
    // before it runs.
    const morvex::testing::ScopedHome scoped(home.path());
    const auto data = home / ".morvex";
    morvex::testing::write_bytes(data / ".tmpQw12Er", "[{\"id\": \"half\"}]");
    // The file's time is set five minutes back, so this test says nothing about how a freshly
    // written temporary file is treated.
    std::filesystem::last_write_time(data / ".tmpQw12Er",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
    morvex::testing::write_bytes(data / "connections.json", "[]");
    remove_stale_store_files();
    // The whole set is compared: the temporary name must be gone, connections.json must stay, and
    // `.lock`, which the test does not write itself, must be present.
    EXPECT_EQ(morvex::testing::names_in(data), (std::set<std::string>{".lock", "connections.json"}));
}

TEST(Startup, CommandTableServesEveryBuiltFamily) {
    const auto table = all_commands();
    const std::set<std::string> expected_present = {"list_databases",       "list_schemas",
                                                    "list_tables",          "list_columns",
                                                    "get_schema_graph",     "list_indexes",
                                                    "list_foreign_keys",    "list_referenced_by",
                                                    "list_functions",       "list_triggers",
                                                    "get_table_stats",      "list_roles",
                                                    "create_role",          "drop_role",
                                                    "alter_role",           "execute_query",
                                                    "cancel_execution",     "explain_query",
                                                    "validate_query",       "fetch_rows",
                                                    "apply_changes",        "get_ddl",
                                                    "create_table",         "alter_table",
                                                    "drop_object",          "truncate_table",
                                                    "import_data",          "get_server_activity",
                                                    "get_database_stats",   "get_locks",
                                                    "get_server_config",    "cancel_query",
                                                    "get_query_stats",      "get_app_resource_usage",
                                                    "list_known_hosts",     "forget_known_host",
                                                    "ssh_config_lookup",    "backup_database",
                                                    "restore_database",     "dump_and_restore",
                                                    "export_table_data",    "export_table_to_file",
                                                    "export_query_result",  "export_query_result_to_file",
                                                    "export_query_to_file", "parse_xlsx_workbook",
                                                    "parse_xlsx_sheet"};
    // This looks one way only: a command that is in the table but not in the list does not fail
    // here and meets just the checks of the next loop.
    for (const auto &name : expected_present) EXPECT_TRUE(table.contains(name)) << name;
    for (const auto &[name, handler] : table) {
        // The bounds are the lengths of the shortest and longest listed names, `get_ddl` with 7
        // and `export_query_result_to_file` with 27. A new command outside that range needs them
        // widened.
        EXPECT_GE(name.size(), 7u) << name;
        EXPECT_LE(name.size(), 27u) << name;
        // A name registered with an empty handler would still pass the lookup above.
        EXPECT_TRUE(static_cast<bool>(handler)) << name;
    }
}

}  // namespace
}  // namespace morvex::app
