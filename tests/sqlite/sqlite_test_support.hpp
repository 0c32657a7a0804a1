// Helpers of the SQLite suites: a scratch directory that is removed afterwards, a database file
// built with the engine directly, and a driver connected to it on a live runtime.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sqlite3.h>

#include "db/sqlite/driver.hpp"
#include "records/connection_config.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::sqlite::testing {

class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvex-sqlite-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs `sql` on a fresh engine connection to `path`, creating the file.
inline void run_directly(const std::string &path, const std::string &sql) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error == nullptr ? "" : error;
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

inline records::ConnectionConfig sqlite_config(const std::string &database) {
    records::ConnectionConfig config;
    config.db_type = records::DbType::Sqlite;
    config.database = database;
    return config;
}

inline Result<SharedDriver> connect(runtime::Runtime &runtime, const std::string &database) {
    return runtime::block_on(runtime, SqliteDriver::connect(sqlite_config(database)));
}

}  // namespace morvex::db::sqlite::testing
