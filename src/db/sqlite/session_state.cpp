#include "db/sqlite/session_state.hpp"

#include <string>
#include <string_view>

#include <sqlite3.h>

#include "db/sqlite/execute.hpp"
#include "db/sqlite/values.hpp"

namespace morvex::db::sqlite {
namespace {

// Settings of the connection that the engine answers without loading the schema, so without any
// lock on the file. Values kept in the file (user_version, page_size, ...) and process-wide limits
// are not the connection's and are left out; locking_mode here is the default for later ATTACHes.
constexpr std::string_view connection_settings[] = {
    "analysis_limit",
    "automatic_index",
    "cell_size_check",
    "checkpoint_fullfsync",
    "count_changes",
    "defer_foreign_keys",
    "empty_result_callbacks",
    "foreign_keys",
    "full_column_names",
    "fullfsync",
    "ignore_check_constraints",
    "legacy_alter_table",
    "locking_mode",
    "query_only",
    "read_uncommitted",
    "recursive_triggers",
    "reverse_unordered_selects",
    "secure_delete",
    "short_column_names",
    "temp_store",
    "threads",
    "trusted_schema",
    "wal_autocheckpoint",
    "writable_schema",
};

// Each database's own settings that need no lock either. (max_page_count is one too, but only the
// file can answer it: the script's statements are watched for it instead.)
constexpr std::string_view schema_settings[] = {"locking_mode", "journal_size_limit", "cache_spill", "mmap_size"};

// Each database's settings that need the schema loaded, which takes a read lock on the file unless
// it is loaded already.
constexpr std::string_view schema_bound_settings[] = {"synchronous", "cache_size", "journal_mode"};

constexpr std::string_view schema_bound[] = {
    // case_sensitive_like cannot be read back; its effect can.
    "SELECT 'a' LIKE 'A'",
    // Temporary tables, views, indexes and triggers, however their statements spelled the schema.
    "SELECT type, name, tbl_name FROM temp.sqlite_schema ORDER BY type, name",
};

// Long enough to pass another connection's commit, short enough not to hold up the run.
constexpr int reading_wait_ms = 200;

bool kept_out_by_a_lock(sqlite3 *db) {
    const int code = sqlite3_errcode(db) & 0xFF;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Every cell of every row of `sql`, typed and length-prefixed so that no two answers read alike.
// Another failure (a file that is not a database) is a reading of its own, the same every time;
// false when a lock kept the answer out, so that nothing can be said.
bool read(sqlite3 *db, std::string_view sql, std::string &out) {
    auto statement = prepare(db, sql);
    if (!statement) {
        out = "failed: " + statement.message();
        return !kept_out_by_a_lock(db);
    }
    sqlite3_stmt *handle = statement->get();
    int rc;
    while ((rc = sqlite3_step(handle)) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(handle); ++i) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(handle, i));
            const int size = sqlite3_column_bytes(handle, i);
            out += std::to_string(sqlite3_column_type(handle, i));
            out += ':' + std::to_string(size) + ':';
            if (text != nullptr) out.append(text, static_cast<std::size_t>(size));
        }
        out += ';';
    }
    if (rc == SQLITE_DONE) return true;
    out = "failed: " + last_error(db);
    return !kept_out_by_a_lock(db);
}

// The attached databases as a reading (name and file of each), and the names of every database
// whose settings are read: these and temp. Temp is left out of the reading, as the engine lists it
// only once something opened it, reading its settings included.
std::vector<std::string> read_databases(sqlite3 *db, SessionState &state) {
    std::vector<std::string> names;
    std::string reading;
    auto statement = prepare(db, "PRAGMA database_list");
    int rc = SQLITE_ERROR;
    if (statement) {
        while ((rc = sqlite3_step(statement->get())) == SQLITE_ROW) {
            const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(statement->get(), 1));
            const auto *file = reinterpret_cast<const char *>(sqlite3_column_text(statement->get(), 2));
            const std::string name_text = name == nullptr ? "" : name;
            if (name_text == "temp") continue;
            names.push_back(name_text);
            const std::string file_text = file == nullptr ? "" : file;
            reading += std::to_string(name_text.size()) + ':' + name_text + std::to_string(file_text.size()) + ':' +
                       file_text + ';';
        }
    }
    if (rc != SQLITE_DONE) {
        state.complete = false;
        reading = "failed: " + last_error(db);
        names = {"main"};
    }
    state.readings.push_back(std::move(reading));
    names.emplace_back("temp");
    return names;
}

}  // namespace

SessionState read_session_state(sqlite3 *db, LockWait &lock_wait) {
    SessionState state;
    state.readings.push_back("busy_timeout " + std::to_string(lock_wait.budget_ms()));
    auto take = [&](std::string_view sql) {
        std::string reading;
        if (!read(db, sql, reading)) state.complete = false;
        state.readings.push_back(std::move(reading));
    };
    for (const auto name : connection_settings) take("PRAGMA " + std::string(name));
    const auto databases = read_databases(db, state);
    auto per_database = [&](std::string_view setting) {
        for (const auto &database : databases)
            take("PRAGMA " + quote_sqlite_ident(database) + "." + std::string(setting));
    };
    for (const auto setting : schema_settings) per_database(setting);
    // What needs no lock is read above, so that a lock held elsewhere leaves it known.
    lock_wait.limit(reading_wait_ms);
    for (const auto setting : schema_bound_settings) {
        per_database(setting);
        // The schema could not be loaded, so the rest would only wait for the same lock again.
        if (!state.complete) break;
    }
    for (const auto sql : schema_bound) {
        if (!state.complete) break;
        take(sql);
    }
    lock_wait.limit(std::nullopt);
    return state;
}

boost::asio::awaitable<Result<SessionState>> session_state_of(Connection &connection) {
    auto read = [&lock_wait = connection.lock_wait()](sqlite3 *db) { return read_session_state(db, lock_wait); };
    co_return co_await connection.run(std::move(read));
}

bool session_changed(const SessionState &before, const SessionState &after) {
    return !before.complete || !after.complete || before.readings != after.readings;
}

}  // namespace morvex::db::sqlite
