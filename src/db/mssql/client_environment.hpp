// The variables of the process environment that db-lib would apply to every SQL Server connection
// over what the connection's own settings say: another host, port or protocol version for the
// configured server, another configuration file or interfaces file, a default server name, or a
// log file that records every exchange.
// Invariant: forget_client_environment() runs before any thread starts (it changes the environment).
#pragma once

namespace morvex::db::mssql {

void forget_client_environment();

}  // namespace morvex::db::mssql
