// A connection of the test's own to a database file, opened with the engine directly: another
// user of the file beside the driver (holding its locks, reading what really landed).
// Invariant: the handle is closed when the object goes, whatever a test did with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <sqlite3.h>

namespace morvex::db::sqlite::testing {

class EngineConnection {
public:
    explicit EngineConnection(const std::string &path) {
        sqlite3 *raw = nullptr;
        if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path;
        }
        db_.reset(raw);
        // Reads wait briefly for the driver's writes instead of failing at once.
        sqlite3_busy_timeout(raw, 1000);
    }

    void exec(const std::string &sql) const {
        char *error = nullptr;
        if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error == nullptr ? "" : error);
        }
        sqlite3_free(error);
    }

    // The rows of `table` as this connection sees them; -1 when they cannot be counted.
    std::int64_t count(const std::string &table) const {
        sqlite3_stmt *raw = nullptr;
        const std::string sql = "SELECT count(*) FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return -1;
        const std::int64_t rows = sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int64(raw, 0) : -1;
        sqlite3_finalize(raw);
        return rows;
    }

private:
    struct Closer {
        void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace morvex::db::sqlite::testing
