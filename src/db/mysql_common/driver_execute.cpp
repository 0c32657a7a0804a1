// The query console operations of the MySQL-family frame: both run the script on the driver's pool;
// only the cancellable one reads its session's server id, so that a cancel can kill the statement.
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/script_run.hpp"

namespace morvex::db::mysql_common {

Task<records::QueryResult> MySqlFamilyDriver::execute_query(const std::string &database, const std::string &sql) {
    return mysql_common::execute_query(pool(), database, sql);
}

Task<records::QueryResult> MySqlFamilyDriver::execute_query_cancellable(const std::string &database,
                                                                        const std::string &sql,
                                                                        runtime::CancellationToken token) {
    return execute_script(pool(), database, sql, std::move(token), true);
}

}  // namespace morvex::db::mysql_common
