// SqliteDriver's connection: the pool opened from the database text, and its close. The operations
// sit in driver_<family>.cpp. Invariant: close() returns once no pooled connection has the file open.
#include "db/sqlite/driver.hpp"

#include <fmt/format.h>

#include "db/sqlite/open_target.hpp"
#include "db/sqlite/pool.hpp"
#include "util/home_directory.hpp"

namespace morvex::db::sqlite {
namespace {

constexpr const char *empty_path_message =
    "Failed to open SQLite database: the path is empty. Give the path of a database file, or :memory: for an "
    "in-memory database.";

std::string open_failure(const std::string &expanded, const std::string &as_stored, const std::string &reason) {
    if (expanded == as_stored) return fmt::format("Failed to open SQLite database at {}: {}", expanded, reason);
    return fmt::format("Failed to open SQLite database at {} (resolved from \"{}\"): {}", expanded, as_stored, reason);
}

}  // namespace

Task<SharedDriver> SqliteDriver::connect(const records::ConnectionConfig &config) {
    const std::string as_stored = config.database;
    const DatabaseText text = read_database_text(as_stored);
    const std::string expanded = util::expand_tilde(text.path);
    auto target = open_target(expanded, text.options);
    if (!target) co_return make_error(open_failure(expanded, as_stored, target.message()));
    // The engine would give each pooled connection a private temporary database of its own.
    if (expanded.empty() && !target->in_memory) co_return make_error(empty_path_message);
    auto opening = open_pool(std::move(target).value(), main_pool_settings);
    auto pool = co_await std::move(opening);
    if (!pool) co_return make_error(open_failure(expanded, as_stored, pool.message()));
    co_return std::make_shared<SqliteDriver>(std::move(pool).value());
}

Task<void> SqliteDriver::close() {
    co_await pool_.close();
    co_return runtime::ok();
}

}  // namespace morvex::db::sqlite
