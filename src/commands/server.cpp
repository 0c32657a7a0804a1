// The server monitoring commands: each reads one `request` record naming its connection and answers
// one server operation of that connection's driver.
// Invariant: the handlers stamp, sort, filter and check nothing; cancel_query passes the request unchanged.
#include "commands/server.hpp"

#include "dispatch/handler_frame.hpp"
#include "records/server_requests.hpp"

namespace morvex::commands {

using db::DatabaseDriver;
using records::ServerActivityRequest;

// Registers monitoring operations that act on a whole server connection. Their payload has a
// single key, "request", so the connection is named inside that record and not beside it as in the
// catalog commands. driver_command decodes the record into the type given as its template argument
// and passes it to the lambda together with the driver. The lambdas that only read leave the
// record unnamed, since their driver calls take no arguments.
void register_server_commands(dispatch::CommandTable &table) {
    table.emplace("get_server_activity", dispatch::driver_command<ServerActivityRequest>(
                                             {"request"}, [](DatabaseDriver &driver, const ServerActivityRequest &) {
                                                 return driver.get_server_activity();
                                             }));
    table.emplace("get_database_stats", dispatch::driver_command<ServerActivityRequest>(
                                            {"request"}, [](DatabaseDriver &driver, const ServerActivityRequest &) {
                                                return driver.get_database_stats();
                                            }));
    table.emplace("get_locks", dispatch::driver_command<ServerActivityRequest>(
                                   {"request"}, [](DatabaseDriver &driver, const ServerActivityRequest &) {
                                       return driver.get_locks();
                                   }));
    table.emplace("get_server_config", dispatch::driver_command<ServerActivityRequest>(
                                           {"request"}, [](DatabaseDriver &driver, const ServerActivityRequest &) {
                                               return driver.get_server_config();
                                           }));
    // Has its own request type, so the payload is decoded as a QueryStatsRequest, but nothing from
    // that record reaches the driver: the call is the same whatever else it holds.
    table.emplace("get_query_stats", dispatch::driver_command<records::QueryStatsRequest>(
                                         {"request"}, [](DatabaseDriver &driver, const records::QueryStatsRequest &) {
                                             return driver.get_query_stats();
                                         }));
    // The one command here whose driver call needs the record, because the driver must learn what
    // to cancel. The driver's own result is the answer; nothing here waits for the query to end.
    table.emplace("cancel_query",
                  dispatch::driver_command<records::CancelQueryRequest>(
                      {"request"}, [](DatabaseDriver &driver, const records::CancelQueryRequest &request) {
                          return driver.cancel_query(request);
                      }));
}

}  // namespace morvex::commands
