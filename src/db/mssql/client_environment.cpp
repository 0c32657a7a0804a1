// See client_environment.hpp. The names are those db-lib 1.3 reads: TDSHOST, TDSPORT and TDSVER
// override the configuration file's host, port and TDS version; FREETDSCONF, FREETDS and SYBASE
// point at other configuration or interfaces files; TDSQUERY and DSQUERY name a default server;
// TDSDUMP and TDSDUMPCONFIG open log files of the exchanges and of the configuration read.
#include "db/mssql/client_environment.hpp"

#include <array>
#include <cstdlib>

namespace morvex::db::mssql {

void forget_client_environment() {
    constexpr std::array overriding{"TDSHOST", "TDSPORT",  "TDSVER",  "FREETDSCONF", "FREETDS",
                                    "SYBASE",  "TDSQUERY", "DSQUERY", "TDSDUMP",     "TDSDUMPCONFIG"};
    for (const char *name : overriding) ::unsetenv(name);
}

}  // namespace morvex::db::mssql
