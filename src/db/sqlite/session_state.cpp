#include "db/sqlite/session_state.hpp"

#include <string>
#include <string_view>

#include <sqlite3.h>

#include "db/sqlite/execute.hpp"

namespace morvex::db::sqlite {
namespace {

// Settings of the connection that the engine answers without loading the schema, so without any
// lock on the file. Values kept in the file (user_version, page_size, ...) and process-wide limits
// are not the connection's and are left out.
constexpr std::string_view connection_settings[] = {
    "analysis_limit", "automatic_index", "busy_timeout", "cache_spill", "cell_size_check", "checkpoint_fullfsync",
    "count_changes", "defer_foreign_keys", "empty_result_callbacks", "foreign_keys", "full_column_names",
    "fullfsync", "ignore_check_constraints", "journal_size_limit", "legacy_alter_table", "locking_mode",
    "mmap_size", "query_only", "read_uncommitted", "recursive_triggers", "reverse_unordered_selects",
    "secure_delete", "short_column_names", "temp_store", "threads", "trusted_schema", "wal_autocheckpoint",
    "writable_schema",
};

// What needs the schema loaded, which takes a read lock on the file unless it is loaded already.
constexpr std::string_view schema_bound[] = {
    "PRAGMA main.synchronous",
    "PRAGMA main.cache_size",
    "PRAGMA main.journal_mode",
    // case_sensitive_like cannot be read back; its effect can.
    "SELECT 'a' LIKE 'A'",
    // Temporary tables, views, indexes and triggers, however their statements spelled the schema.
    "SELECT type, name, tbl_name FROM temp.sqlite_schema ORDER BY type, name",
    // Last: it reads the file, so even a loaded schema does not spare it another connection's lock.
    "PRAGMA main.max_page_count",
};

// Attached databases. Read last: reading the temp schema above lists "temp" here from then on.
constexpr std::string_view attached = "PRAGMA database_list";

// Long enough to pass another connection's commit, short enough not to hold up the run.
constexpr int lock_wait_ms = 200;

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

int busy_timeout(sqlite3 *db) {
    auto statement = prepare(db, "PRAGMA busy_timeout");
    if (!statement || sqlite3_step(statement->get()) != SQLITE_ROW) return 0;
    return sqlite3_column_int(statement->get(), 0);
}

}  // namespace

SessionState read_session_state(sqlite3 *db) {
    SessionState state;
    auto take = [&](std::string_view sql) {
        std::string reading;
        if (!read(db, sql, reading)) state.complete = false;
        state.readings.push_back(std::move(reading));
    };
    for (const auto name : connection_settings) take("PRAGMA " + std::string(name));
    // The script's own busy timeout, when it set one, is put back exactly.
    const int own_wait = busy_timeout(db);
    sqlite3_busy_timeout(db, lock_wait_ms);
    for (const auto sql : schema_bound) {
        take(sql);
        // The schema could not be loaded, so the rest would only wait for the same lock again.
        if (!state.complete) break;
    }
    sqlite3_busy_timeout(db, own_wait);
    take(attached);
    return state;
}

bool session_changed(const SessionState &before, const SessionState &after) {
    return !before.complete || !after.complete || before.readings != after.readings;
}

}  // namespace morvex::db::sqlite
