// The catalog browsing commands: each reads `connectionId` and the names it needs, all texts, and
// answers one listing operation of the connection's driver.
// Invariant: the texts reach the driver exactly as received, in the order database, schema, table.
#include "commands/schema.hpp"

#include <string>

#include "dispatch/handler_frame.hpp"

namespace morvex::commands {

namespace {

using Text = std::string;
using db::DatabaseDriver;

}  // namespace

// Fills the command table with catalog lookups that differ only in their keys and in the driver
// method they call. For each one, driver_command ties a list of payload keys to a lambda: the keys
// and the Text parameters match by position, and the driver comes in as the first argument. The
// parameters all have the same type, so the compiler cannot notice two names swapped in a key list
// or in a call. Names are added with emplace, which keeps an entry already registered under the
// same name.
void register_schema_commands(dispatch::CommandTable &table) {
    table.emplace("list_databases",
                  dispatch::driver_command<Text>(
                      {"connectionId"}, [](DatabaseDriver &driver, const Text &) { return driver.list_databases(); }));
    // The first Text is the connection id. It stays unnamed because the driver handed in already
    // stands for that connection, but its key must remain first or the database would take its
    // place.
    table.emplace("list_schemas",
                  dispatch::driver_command<Text, Text>({"connectionId", "database"},
                                                       [](DatabaseDriver &driver, const Text &, const Text &database) {
                                                           return driver.list_schemas(database);
                                                       }));
    table.emplace("list_tables", dispatch::driver_command<Text, Text, Text>(
                                     {"connectionId", "database", "schema"},
                                     [](DatabaseDriver &driver, const Text &, const Text &database,
                                        const Text &schema) { return driver.list_tables(database, schema); }));
    // The graph is asked for a whole schema, so it takes the same three keys as the table and
    // function listings and no table name.
    table.emplace("get_schema_graph",
                  dispatch::driver_command<Text, Text, Text>(
                      {"connectionId", "database", "schema"},
                      [](DatabaseDriver &driver, const Text &, const Text &database, const Text &schema) {
                          return driver.get_schema_graph(database, schema);
                      }));
    table.emplace("list_functions", dispatch::driver_command<Text, Text, Text>(
                                        {"connectionId", "database", "schema"},
                                        [](DatabaseDriver &driver, const Text &, const Text &database,
                                           const Text &schema) { return driver.list_functions(database, schema); }));

    // Shared by the six commands below, so changing the order here changes all of them at once.
    // With connectionId "c1", database "app", schema "public" and table "users", list_columns
    // calls driver.list_columns("app", "public", "users").
    constexpr std::array<std::string_view, 4> table_keys{"connectionId", "database", "schema", "table"};
    table.emplace("list_columns",
                  dispatch::driver_command<Text, Text, Text, Text>(
                      table_keys, [](DatabaseDriver &driver, const Text &, const Text &database, const Text &schema,
                                     const Text &name) { return driver.list_columns(database, schema, name); }));
    table.emplace("list_indexes",
                  dispatch::driver_command<Text, Text, Text, Text>(
                      table_keys, [](DatabaseDriver &driver, const Text &, const Text &database, const Text &schema,
                                     const Text &name) { return driver.list_indexes(database, schema, name); }));
    table.emplace("list_foreign_keys",
                  dispatch::driver_command<Text, Text, Text, Text>(
                      table_keys, [](DatabaseDriver &driver, const Text &, const Text &database, const Text &schema,
                                     const Text &name) { return driver.list_foreign_keys(database, schema, name); }));
    // Takes the same arguments as list_foreign_keys, so calling the wrong one of the two would not
    // show up as an argument error; command name and driver method have to be kept in step by
    // hand.
    table.emplace("list_referenced_by",
                  dispatch::driver_command<Text, Text, Text, Text>(
                      table_keys, [](DatabaseDriver &driver, const Text &, const Text &database, const Text &schema,
                                     const Text &name) { return driver.list_referenced_by(database, schema, name); }));
    table.emplace("list_triggers",
                  dispatch::driver_command<Text, Text, Text, Text>(
                      table_keys, [](DatabaseDriver &driver, const Text &, const Text &database, const Text &schema,
                                     const Text &name) { return driver.list_triggers(database, schema, name); }));
    // Keyed by one table, unlike get_database_stats among the server commands, which gives its
    // driver no names at all.
    table.emplace("get_table_stats",
                  dispatch::driver_command<Text, Text, Text, Text>(
                      table_keys, [](DatabaseDriver &driver, const Text &, const Text &database, const Text &schema,
                                     const Text &name) { return driver.get_table_stats(database, schema, name); }));
}

}  // namespace morvex::commands
