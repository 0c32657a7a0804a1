// The backup of one database of an open connection: pg_dump for the PostgreSQL kinds, mysqldump for
// the MySQL family, the SQLite engine's VACUUM INTO for SQLite; and the reading of an SQLite
// connection's database text that the restore shares. Invariant: an SQLite backup touches the
// output path only by the final rename, and leaves no temporary file behind.
#pragma once

#include <string>
#include <string_view>

#include "db/pool_manager.hpp"
#include "records/backup_requests.hpp"

namespace morvex::backup {

// Where an SQLite connection's database lives, read as its driver reads it, so that a backup or
// restore reaches the very file the connection has open.
struct SqliteLocation {
    std::string path;     // the home-expanded file path, without the option part
    std::string options;  // the option part ("?..." or empty)
    bool in_memory = false;

    friend bool operator==(const SqliteLocation &, const SqliteLocation &) = default;
};

SqliteLocation resolve_sqlite_location(std::string_view text);

// The directory a file of `path` is staged beside: its parent, or "." for a bare name.
std::string staging_directory_of(std::string_view path);

// Answers "Backup completed: {}" with the home-expanded output path, or fails with the error text.
db::Task<std::string> backup_database(db::PoolManager &pool, records::BackupRequest request);

}  // namespace morvex::backup
