// The operations of the MySQL-family frame that this build does not carry out yet: each answers the
// same refusal, and touches neither the pool nor the server. Invariant: an operation is removed from
// here in the same change that gives it a body of its own.
#include "db/mysql_common/driver.hpp"

namespace morvex::db::mysql_common {
namespace {

Error not_yet_available() { return make_error("This operation is not available yet for MySQL, MariaDB and TiDB connections"); }

}  // namespace

// Pending: data changes, export and import.
Task<void> MySqlFamilyDriver::stream_query(const std::string &, const std::string &, ExportSink &) {
    co_return not_yet_available();
}
Task<void> MySqlFamilyDriver::apply_changes(const records::DataChanges &) { co_return not_yet_available(); }
Task<std::uint64_t> MySqlFamilyDriver::import_data(const std::string &, const std::string &, const std::string &,
                                                   const std::vector<std::string> &, const std::vector<Row> &) {
    co_return not_yet_available();
}

}  // namespace morvex::db::mysql_common
