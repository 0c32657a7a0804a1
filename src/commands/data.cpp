// The table data and structure commands: each reads one request record (`changes` for
// apply_changes, `request` otherwise) and answers one operation of the connection's driver.
// Invariant: the record's fields reach the driver as read; only apply_changes passes the record.
#include "commands/data.hpp"

#include "dispatch/handler_frame.hpp"
#include "records/data_changes.hpp"
#include "records/import_export_requests.hpp"
#include "records/object_requests.hpp"
#include "records/table_requests.hpp"

namespace morvex::commands {

using db::DatabaseDriver;

// The lambdas below pass a record's fields by position, so each argument list has to follow the
// parameter order of its driver method.
void register_data_commands(dispatch::CommandTable &table) {
    // This is the one command here whose payload key is "changes"; the six others read their
    // record from "request", and a caller that uses the wrong key does not get its record read.
    table.emplace("apply_changes", dispatch::driver_command<records::DataChanges>(
                                       {"changes"}, [](DatabaseDriver &driver, const records::DataChanges &changes) {
                                           return driver.apply_changes(changes);
                                       }));
    table.emplace("get_ddl", dispatch::driver_command<records::GetDdlRequest>(
                                 {"request"}, [](DatabaseDriver &driver, const records::GetDdlRequest &request) {
                                     // The names run from the widest to the narrowest (database,
                                     // schema, object) and the kind of object comes last;
                                     // drop_object takes the same four in the same order.
                                     return driver.get_ddl(request.database, request.schema, request.object_name,
                                                           request.object_type);
                                 }));
    table.emplace("create_table",
                  dispatch::driver_command<records::CreateTableRequest>(
                      {"request"}, [](DatabaseDriver &driver, const records::CreateTableRequest &request) {
                          // The column list goes over whole, so an empty one is first met by the
                          // driver.
                          return driver.create_table(request.database, request.schema, request.table_name,
                                                     request.columns);
                      }));
    table.emplace("alter_table",
                  dispatch::driver_command<records::AlterTableRequest>(
                      {"request"}, [](DatabaseDriver &driver, const records::AlterTableRequest &request) {
                          // All operations go to the driver in a single call, in the order of the
                          // request. How they are split into statements, and what stays applied
                          // when one fails, is therefore settled in the driver alone.
                          return driver.alter_table(request.database, request.schema, request.table_name,
                                                    request.operations);
                      }));
    table.emplace("drop_object",
                  dispatch::driver_command<records::DropObjectRequest>(
                      {"request"}, [](DatabaseDriver &driver, const records::DropObjectRequest &request) {
                          return driver.drop_object(request.database, request.schema, request.object_name,
                                                    request.object_type);
                      }));
    table.emplace("truncate_table",
                  dispatch::driver_command<records::TruncateTableRequest>(
                      {"request"}, [](DatabaseDriver &driver, const records::TruncateTableRequest &request) {
                          // No object kind is passed, unlike drop_object: the three names are all
                          // the driver gets.
                          return driver.truncate_table(request.database, request.schema, request.table_name);
                      }));
    table.emplace("import_data",
                  dispatch::driver_command<records::ImportDataRequest>(
                      {"request"}, [](DatabaseDriver &driver, const records::ImportDataRequest &request) {
                          // Column names and rows travel as two separate lists, and their widths
                          // are not compared here. The table's name is in the field `table`, where
                          // the create, alter and truncate records use `table_name`.
                          return driver.import_data(request.database, request.schema, request.table, request.columns,
                                                    request.rows);
                      }));
}

}  // namespace morvex::commands
