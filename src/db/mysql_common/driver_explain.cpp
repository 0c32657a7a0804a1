// MySqlFamilyDriver's plans and statement check: MySQL and MariaDB ask for the JSON document; TiDB
// overrides the plan with its plan table and shares the check. Invariant: the database argument is
// not used, so names resolve in the default database of the pooled connection, whatever the
// request names.
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/explain.hpp"
#include "db/mysql_common/validate.hpp"

namespace morvex::db::mysql_common {

Task<records::ExplainResult> MySqlFamilyDriver::explain_query(const std::string & /*database*/,
                                                              const std::string &sql) {
    return mysql_common::explain_query(pool_, sql);
}

Task<std::optional<records::ValidationError>> MySqlFamilyDriver::validate_query(const std::string & /*database*/,
                                                                                const std::string &sql) {
    return mysql_common::validate_query(pool_, sql);
}

}  // namespace morvex::db::mysql_common
