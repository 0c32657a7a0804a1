// SQLite file restore; see sqlite_restore.hpp.
#include "backup/sqlite_restore.hpp"

namespace morvex::backup {

Result<void> verify_sqlite_backup(const std::string &, const std::string &) { return make_error("not built yet"); }
Result<StagedRestore> stage_sqlite_restore(const std::string &, const std::string &, const std::string &) {
    return make_error("not built yet");
}
Result<void> replace_sqlite_database(const std::string &, StagedRestore) { return make_error("not built yet"); }

}  // namespace morvex::backup
