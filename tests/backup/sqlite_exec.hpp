// Reading and writing an SQLite file directly through the engine, as another program would, to
// set up a database and to check what a backup or restore left in a file.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace morvex::testing {

// Runs `sql` on the file; each value of each result row followed by ";", or "error: " and the message.
inline std::string sqlite_exec(const std::filesystem::path &file, const std::string &sql) {
    sqlite3 *db = nullptr;
    std::string result;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        char *error = nullptr;
        auto collect = [](void *out, int columns, char **values, char **) {
            for (int i = 0; i < columns; ++i)
                *static_cast<std::string *>(out) += std::string(values[i] != nullptr ? values[i] : "NULL") + ";";
            return 0;
        };
        if (sqlite3_exec(db, sql.c_str(), collect, &result, &error) != SQLITE_OK)
            result = std::string("error: ") + error;
        sqlite3_free(error);
    } else {
        result = std::string("error: ") + sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    return result;
}

}  // namespace morvex::testing
