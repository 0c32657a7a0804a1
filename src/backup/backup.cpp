// Backups; see backup.hpp.
#include "backup/backup.hpp"

namespace morvex::backup {

SqliteLocation resolve_sqlite_location(std::string_view) { return {}; }
std::string staging_directory_of(std::string_view) { return "."; }
db::Task<std::string> backup_database(db::PoolManager &, records::BackupRequest) { co_return make_error("not built yet"); }

}  // namespace morvex::backup
