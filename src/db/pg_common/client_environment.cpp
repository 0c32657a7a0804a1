// See client_environment.hpp. PGPASSWORD and the password file stay: a connection saved without a
// password may rely on them, and they cannot change where it connects or what its session does.
#include "db/pg_common/client_environment.hpp"

#include <array>
#include <cstdlib>

namespace morvex::db::pg_common {

void forget_client_environment() {
    constexpr std::array overriding{"PGHOSTADDR", "PGTZ",          "PGDATESTYLE", "PGGEQO",
                                    "PGSERVICE",  "PGSERVICEFILE", "PGSYSCONFDIR"};
    for (const char *name : overriding) ::unsetenv(name);
}

}  // namespace morvex::db::pg_common
