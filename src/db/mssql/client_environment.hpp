// What db-lib takes from the process around it: the variables of the process environment that it
// would apply to every SQL Server connection over what the connection's own settings say (another
// host, port or protocol version for the configured server, another configuration file or
// interfaces file, a default server name, or a log file that records every exchange), and the
// private directory of its configuration file.
// Invariant: forget_client_environment() runs before any thread starts (it changes the environment).
#pragma once

namespace morvex::db::mssql {

void forget_client_environment();

// Removes the private directory of db-lib's configuration file, when one was made, just before the
// process ends with _exit (which runs no destructor); a SQL Server login after it fails. Defined in
// dblib.cpp, beside the file.
void remove_client_configuration() noexcept;

}  // namespace morvex::db::mssql
