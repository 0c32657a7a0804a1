// The file operations of an SQLite restore: refuse a backup that is the database itself or no
// SQLite file, stage beside the database a flushed copy of what the engine reads in the backup (its
// log included) and finds sound, then write that copy into the database through the engine, which
// locks the file as every SQLite writer does. Invariant: every failure leaves the database as it
// was, the database's side files belong to the engine alone, and no staged copy outlives its
// holder. All but the checks of names are blocking calls.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "db/sqlite/open_target.hpp"
#include "runtime/result.hpp"
#include "util/temporary_file.hpp"

namespace morvex::backup {

// The staged copy: ".morvex-restore-" and six letters and digits, in the database's directory.
using StagedRestore = util::TemporaryFile;

// Whether both paths reach one file (same device and inode: another spelling, a symbolic or a hard
// link); false when either does not exist.
bool is_same_file(const std::string &a, const std::string &b);

// The files SQLite keeps beside a database, named by these suffixes to its path.
inline constexpr std::array<std::string_view, 3> sqlite_side_file_suffixes{"-wal", "-shm", "-journal"};

// Whether `path` is the database or one of its side files, by file identity or, for a side file
// that does not exist at the moment, by name (after resolving symbolic links and dot segments).
bool is_part_of_database(const std::string &path, const std::string &database_path);

// "The backup file is the database itself", "Failed to open {}: {}" or "{} is not a SQLite database".
Result<void> verify_sqlite_backup(const std::string &backup_path, const std::string &database_path);

// How the restore opens the database: as the connection's database text says (`options` is its
// "?..." part), able to create a file that is gone. "Invalid SQLite path {}: {}" for options the
// connection could not have opened either, "Restore is not supported for in-memory SQLite
// databases", or "Restore is not supported for read-only SQLite connections" (mode=ro, immutable=1).
Result<db::sqlite::OpenTarget> restore_target(const std::string &database_path, std::string_view options);

// "Failed to stage restore in {}: {}", "Failed to open {}: {}" (", database is locked by another
// program" once the lock budget is spent), "{} holds an unfinished transaction in {}-journal; …",
// "Failed to copy backup: {}", "Failed to flush restored file: {}" or, when the engine's full
// check finds the backup or the copy no sound database, "{} is damaged: {}" with the backup path
// and the engine's first finding. The backup is read as the engine reads it for any program, its
// lock, journal and write-ahead log included; only a file in WAL mode without a log is read as
// unchangeable, so that reading it makes no side files.
Result<StagedRestore> stage_sqlite_restore(const std::string &staging_directory, const std::string &backup_path);

// Writes the staged copy into the database in one write transaction of the engine, waiting for
// another connection's lock as long as a statement of the connection would. "Failed to replace
// {}: {}" with the database path and the engine's words ("database is locked" among them), or, for
// a database in WAL mode whose page size is not the backup's, a text that says so; the database is
// unchanged on every failure. The staged copy is deleted either way.
Result<void> write_sqlite_database(const db::sqlite::OpenTarget &database, const std::string &database_path,
                                   StagedRestore staged);

}  // namespace morvex::backup
