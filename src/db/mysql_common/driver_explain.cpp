// MySqlFamilyDriver's plans: MySQL and MariaDB ask for the JSON document; TiDB overrides this with
// its plan table. Invariant: the database argument is not used, so names resolve in the default
// database of the pooled connection, whatever the request names.
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/explain.hpp"

namespace morvex::db::mysql_common {

Task<records::ExplainResult> MySqlFamilyDriver::explain_query(const std::string & /*database*/,
                                                              const std::string &sql) {
    return mysql_common::explain_query(pool_, sql);
}

}  // namespace morvex::db::mysql_common
