// The three file operations of an SQLite restore; see sqlite_restore.hpp.
// Invariant: the database file is only read (its metadata) until the final rename replaces it.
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

#include "db/sqlite/open_target.hpp"
#include "db/sqlite/single_statement.hpp"
#include "util/owned_fd.hpp"
#include "util/read_fully.hpp"

namespace morvex::backup {
namespace {

constexpr std::string_view sqlite_header{"SQLite format 3\0", 16};

std::string system_text(int error) { return std::system_category().message(error); }

std::error_code copy_into(int source, util::TemporaryFile &staged) {
    std::array<char, std::size_t{64} * 1024> buffer{};
    for (;;) {
        const ssize_t count = util::read_fully(source, buffer.data(), buffer.size());
        if (count < 0) return {errno, std::generic_category()};
        if (count == 0) return {};
        if (auto error = staged.write_all({buffer.data(), static_cast<std::size_t>(count)})) return error;
    }
}

struct DatabaseCloser {
    void operator()(sqlite3 *db) const noexcept { sqlite3_close_v2(db); }
};
using OpenDatabase = std::unique_ptr<sqlite3, DatabaseCloser>;

// The engine's first finding on the file at `path`, or nothing when it finds it sound. Opened
// read-only and immutable: the check writes nothing and makes no side files, and a file in
// write-ahead-log mode reads as the complete database it is without its log.
std::optional<std::string> sqlite_file_damage(const std::string &path) {
    auto target = db::sqlite::open_target(path, "?mode=ro&immutable=1");
    if (!target) return target.message();
    sqlite3 *opened = nullptr;
    const int rc = sqlite3_open_v2(target->uri.c_str(), &opened, target->flags, nullptr);
    OpenDatabase db(opened);
    if (rc != SQLITE_OK) return db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
    std::string finding;
    auto checked = db::sqlite::for_each_row(db.get(), "PRAGMA quick_check(1)", {}, [&finding](sqlite3_stmt *row) {
        finding = db::sqlite::column_text(row, 0);
    });
    if (!checked) return checked.message();
    if (finding == "ok") return std::nullopt;
    return finding;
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

Result<StagedRestore> stage_sqlite_restore(const std::string &staging_directory, const std::string &backup_path,
                                           const std::string &database_path) {
    auto created = util::TemporaryFile::create(staging_directory, ".morvex-restore-");
    if (!created)
        return make_error(fmt::format("Failed to stage restore in {}: {}", staging_directory, created.message()));
    StagedRestore staged = std::move(created).value();
    util::OwnedFd backup(::open(backup_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!backup) return make_error(fmt::format("Failed to open {}: {}", backup_path, system_text(errno)));
    if (auto error = copy_into(backup.get(), staged))
        return make_error(fmt::format("Failed to copy backup: {}", error.message()));
    if (auto error = staged.flush())
        return make_error(fmt::format("Failed to flush restored file: {}", error.message()));
    // A right header says nothing of the pages behind it; the copy is what would take the
    // database's place, so it is the one checked.
    if (auto damage = sqlite_file_damage(staged.path().string()))
        return make_error(fmt::format("{} is damaged: {}", backup_path, *damage));
    // The restored database keeps the permissions the old one had; a missing one leaves 0600.
    if (struct stat database{}; ::stat(database_path.c_str(), &database) == 0)
        ::fchmod(staged.descriptor(), database.st_mode & 07777);
    return staged;
}

Result<void> replace_sqlite_database(const std::string &database_path, StagedRestore staged) {
    // Side files of the old database would be read as part of the new one.
    for (const std::string_view suffix : sqlite_side_file_suffixes) {
        const std::string side_file = database_path + std::string(suffix);
        if (::unlink(side_file.c_str()) != 0 && errno != ENOENT)
            return make_error(fmt::format("Failed to remove stale {}: {}", side_file, system_text(errno)));
    }
    if (auto error = staged.rename_to(database_path))
        return make_error(fmt::format("Failed to replace {}: {}", database_path, error.message()));
    (void)staged.close();
    return runtime::ok();
}

}  // namespace morvex::backup
