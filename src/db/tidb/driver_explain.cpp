// TiDbDriver's plan of a statement, in TiDB's plan format, on the driver's pool. Invariant:
// validation is the MySQL-family frame's.
#include "db/tidb/driver.hpp"
#include "db/tidb/explain.hpp"

namespace morvex::db::tidb {

Task<records::ExplainResult> TiDbDriver::explain_query(const std::string & /*database*/, const std::string &sql) {
    return tidb::explain_query(pool(), sql);
}

}  // namespace morvex::db::tidb
