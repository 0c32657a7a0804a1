// What the SQLite engine itself makes of a script, to hold the splitter against: a piece ends at the
// first semicolon after which sqlite3_complete() answers true, and a piece for which the compiler
// returns no statement (blanks and comments only) is none. Invariant: only engine calls decide;
// quadratic in the script's length, which tests and fuzzing of short inputs can afford.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "util/sql/text_model.hpp"

namespace morvex::testing {

class SqliteEngineStatements {
public:
    SqliteEngineStatements() {
        sqlite3 *db = nullptr;
        sqlite3_open(":memory:", &db);
        db_.reset(db);
    }

    // `script` must hold no NUL byte: the engine reads its texts only up to one.
    std::vector<std::string> operator()(const std::string &script) const {
        std::vector<std::string> statements;
        std::size_t start = 0;
        const auto close_piece = [&](std::size_t end) {
            const std::string piece = script.substr(start, end - start);
            const std::string trimmed(util::sql::trim(piece));
            if (!trimmed.empty() && !runs_nothing(piece)) statements.push_back(trimmed);
        };
        for (std::size_t i = 0; i < script.size(); ++i) {
            if (script[i] != ';' || !sqlite3_complete(script.substr(start, i + 1 - start).c_str())) continue;
            close_piece(i);
            start = i + 1;
        }
        close_piece(script.size());
        return statements;
    }

private:
    bool runs_nothing(const std::string &piece) const {
        sqlite3_stmt *statement = nullptr;
        const int rc = sqlite3_prepare_v2(db_.get(), piece.c_str(), -1, &statement, nullptr);
        sqlite3_finalize(statement);
        return rc == SQLITE_OK && statement == nullptr;
    }

    struct Close {
        void operator()(sqlite3 *db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Close> db_;
};

}  // namespace morvex::testing
