// The file operations of an SQLite restore; see sqlite_restore.hpp.
// Invariant: the database is written only by the engine's online backup, inside its own write
// transaction; nothing here renames, truncates or deletes a file of the database.
#include "backup/sqlite_restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>

#include "db/sqlite/connection.hpp"
#include "db/sqlite/single_statement.hpp"
#include "util/owned_fd.hpp"
#include "util/read_fully.hpp"

namespace morvex::backup {
namespace {

constexpr std::string_view sqlite_header{"SQLite format 3\0", 16};
constexpr std::string_view unchangeable = "?mode=ro&immutable=1";
// The header byte that, at 2, has the engine read a database with its write-ahead log.
constexpr std::size_t wal_read_version_offset = 19;

std::string system_text(int error) { return std::system_category().message(error); }

struct DatabaseCloser {
    void operator()(sqlite3 *db) const noexcept { sqlite3_close_v2(db); }
};
using OpenDatabase = std::unique_ptr<sqlite3, DatabaseCloser>;

// The engine's words for a failed open, or the system's when a file could not be opened or read.
std::string open_failure(sqlite3 *db, int rc) {
    if (db == nullptr) return sqlite3_errstr(rc);
    const int primary = sqlite3_errcode(db) & 0xff;
    if (const int error = sqlite3_system_errno(db);
        error != 0 && (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR))
        return system_text(error);
    return sqlite3_errmsg(db);
}

Result<OpenDatabase> open_database(const db::sqlite::OpenTarget &target) {
    sqlite3 *opened = nullptr;
    const int rc = sqlite3_open_v2(target.uri.c_str(), &opened, target.flags,
                                   target.vfs.empty() ? nullptr : target.vfs.c_str());
    OpenDatabase db(opened);
    if (rc != SQLITE_OK) return make_error(open_failure(db.get(), rc));
    return db;
}

Result<OpenDatabase> open_file(const std::string &path, std::string_view options) {
    auto target = db::sqlite::open_target(path, options);
    if (!target) return std::move(target).error();
    return open_database(*target);
}

// Every page of `from`'s main database into `to`'s, in one write transaction of `to` that the
// engine rolls back on any failure; the engine's result code.
int copy_pages(sqlite3 *from, sqlite3 *to) {
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (backup == nullptr) return sqlite3_errcode(to);
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    return stepped == SQLITE_DONE ? finished : stepped;
}

bool is_damage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Whether the file's header asks the engine to read it with a write-ahead log; false when the
// header cannot be read, which the engine then reports in its own words.
bool is_in_wal_mode(const std::string &path) {
    util::OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::array<char, 20> header{};
    if (!file || util::read_fully(file.get(), header.data(), header.size()) != static_cast<ssize_t>(header.size()))
        return false;
    return header[wal_read_version_offset] == 2;
}

// The backup opened read-only inside a read transaction, so that what is copied is one committed
// state and every failure to read it is named here. Read-only, the engine takes the shared lock
// that another writer's spilled pages keep it from and sees a hot journal, which it may not roll
// back; immutable, it would read both writers' pages. Only a file in WAL mode without its log is
// read as unchangeable: read-only, the engine would make a log and index beside it, which
// read-only media refuse, and there is no log to miss.
Result<OpenDatabase> open_backup_for_reading(const std::string &backup_path) {
    const bool log_missing = ::access((backup_path + "-wal").c_str(), F_OK) != 0;
    auto backup = open_file(backup_path, log_missing && is_in_wal_mode(backup_path) ? unchangeable : "?mode=ro");
    if (!backup) return make_error(fmt::format("Failed to open {}: {}", backup_path, backup.message()));
    sqlite3 *db = backup->get();
    sqlite3_busy_timeout(db, db::sqlite::busy_timeout_ms);
    if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) == SQLITE_OK)
        return backup;
    const int rc = sqlite3_extended_errcode(db);
    if (rc == SQLITE_READONLY_ROLLBACK)
        return make_error(fmt::format("{} holds an unfinished transaction in {}-journal; open it once with sqlite3, "
                                      "which rolls the transaction back, then restore again",
                                      backup_path, backup_path));
    if ((rc & 0xff) == SQLITE_BUSY)
        return make_error(fmt::format("Failed to open {}: database is locked by another program", backup_path));
    if (is_damage(rc)) return make_error(fmt::format("{} is damaged: {}", backup_path, sqlite3_errmsg(db)));
    // The engine's words: the system's would be about a side file (a missing index of the log,
    // say), not the backup the user named.
    return make_error(fmt::format("Failed to open {}: {}", backup_path, sqlite3_errmsg(db)));
}

// The one-value answer of a PRAGMA that only reads, or nothing.
std::optional<std::string> pragma_value(sqlite3 *db, std::string_view sql) {
    std::optional<std::string> value;
    auto read = db::sqlite::for_each_row(db, sql, {},
                                         [&value](sqlite3_stmt *row) { value = db::sqlite::column_text(row, 0); });
    if (!read) return std::nullopt;
    return value;
}

// The engine's first finding on the file at `path`, or nothing when it finds it sound. The whole
// check, since a quick one misses an index that disagrees with its table and would give false
// answers once restored. Opened immutable: the check writes nothing and makes no side files.
std::optional<std::string> sqlite_file_damage(const std::string &path) {
    auto db = open_file(path, unchangeable);
    if (!db) return db.message();
    std::string finding;
    auto checked = db::sqlite::for_each_row(db->get(), "PRAGMA integrity_check(1)", {}, [&finding](sqlite3_stmt *row) {
        finding = db::sqlite::column_text(row, 0);
    });
    if (!checked) return checked.message();
    if (finding == "ok") return std::nullopt;
    return finding;
}

// Why the engine refused to write a backup into `database`, when the cause is the one it names
// only as a read-only database: a database in WAL mode cannot take another page size.
std::optional<std::string> page_size_refusal(sqlite3 *backup, sqlite3 *database) {
    const auto backup_page_size = pragma_value(backup, "PRAGMA main.page_size");
    const auto database_page_size = pragma_value(database, "PRAGMA main.page_size");
    if (!backup_page_size || !database_page_size || *backup_page_size == *database_page_size) return std::nullopt;
    if (pragma_value(database, "PRAGMA main.journal_mode") != "wal") return std::nullopt;
    return fmt::format("The backup's page size ({} bytes) differs from the database's ({} bytes) in WAL mode; the "
                       "database is unchanged",
                       *backup_page_size, *database_page_size);
}

}  // namespace

bool is_same_file(const std::string &a, const std::string &b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool is_part_of_database(const std::string &path, const std::string &database_path) {
    if (is_same_file(path, database_path)) return true;
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    for (const std::string_view suffix : sqlite_side_file_suffixes) {
        const std::string side_file = database_path + std::string(suffix);
        if (is_same_file(path, side_file)) return true;
        const auto resolved_side_file = std::filesystem::weakly_canonical(side_file, error);
        if (!error && resolved == resolved_side_file) return true;
    }
    return false;
}

Result<void> verify_sqlite_backup(const std::string &backup_path, const std::string &database_path) {
    if (is_same_file(backup_path, database_path)) return make_error("The backup file is the database itself");
    // Non-blocking, so that a FIFO offered as the backup cannot hang the check.
    util::OwnedFd backup(::open(backup_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!backup) return make_error(fmt::format("Failed to open {}: {}", backup_path, system_text(errno)));
    std::array<char, 16> header{};
    if (util::read_fully(backup.get(), header.data(), header.size()) != 16 ||
        std::string_view(header.data(), header.size()) != sqlite_header)
        return make_error(fmt::format("{} is not a SQLite database", backup_path));
    return runtime::ok();
}

Result<db::sqlite::OpenTarget> restore_target(const std::string &database_path, std::string_view options) {
    auto target = db::sqlite::open_target(database_path, options);
    if (!target) return make_error(fmt::format("Invalid SQLite path {}: {}", database_path, target.message()));
    if (target->in_memory) return make_error("Restore is not supported for in-memory SQLite databases");
    if (target->read_only) return make_error("Restore is not supported for read-only SQLite connections");
    target->flags |= SQLITE_OPEN_CREATE;
    return target;
}

Result<StagedRestore> stage_sqlite_restore(const std::string &staging_directory, const std::string &backup_path) {
    auto created = util::TemporaryFile::create(staging_directory, ".morvex-restore-");
    if (!created)
        return make_error(fmt::format("Failed to stage restore in {}: {}", staging_directory, created.message()));
    StagedRestore staged = std::move(created).value();
    {
        auto backup = open_backup_for_reading(backup_path);
        if (!backup) return std::move(backup).error();
        auto copy = open_file(staged.path().string(), "");
        if (!copy) return make_error(fmt::format("Failed to copy backup: {}", copy.message()));
        // A half-written copy is deleted, never recovered, and it is flushed below: no journal.
        if (auto unjournaled = db::sqlite::run_statement(copy->get(), "PRAGMA journal_mode=OFF"); !unjournaled)
            return make_error(fmt::format("Failed to copy backup: {}", unjournaled.message()));
        if (const int rc = copy_pages(backup->get(), copy->get()); rc != SQLITE_OK) {
            if (is_damage(rc)) return make_error(fmt::format("{} is damaged: {}", backup_path, sqlite3_errstr(rc)));
            return make_error(fmt::format("Failed to copy backup: {}", sqlite3_errstr(rc)));
        }
    }
    if (auto error = staged.flush())
        return make_error(fmt::format("Failed to flush restored file: {}", error.message()));
    // The copy is what goes into the database, so it is the one checked: a right header and a
    // complete page copy say nothing of the pages' contents.
    if (auto damage = sqlite_file_damage(staged.path().string()))
        return make_error(fmt::format("{} is damaged: {}", backup_path, *damage));
    return staged;
}

Result<void> write_sqlite_database(const db::sqlite::OpenTarget &database, const std::string &database_path,
                                   StagedRestore staged) {
    const auto failure = [&database_path](std::string_view cause) {
        return make_error(fmt::format("Failed to replace {}: {}", database_path, cause));
    };
    auto backup = open_file(staged.path().string(), unchangeable);
    if (!backup) return failure(backup.message());
    auto target = open_database(database);
    if (!target) return failure(target.message());
    sqlite3_busy_timeout(target->get(), db::sqlite::busy_timeout_ms);
    const int rc = copy_pages(backup->get(), target->get());
    if (rc == SQLITE_OK) return runtime::ok();
    if ((rc & 0xff) == SQLITE_READONLY) {
        if (auto refusal = page_size_refusal(backup->get(), target->get())) return make_error(std::move(*refusal));
    }
    return failure(sqlite3_errstr(rc));
}

}  // namespace morvex::backup
