// A real SQLite database file in a private temporary directory, opened with the engine directly,
// with helpers to run set-up SQL and read values back, and the shared sample schema.
// Invariant: the handle is closed before the directory is removed, whatever a test did.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "db/sqlite/values.hpp"

namespace morvex::db::sqlite::testing {

using Json = nlohmann::json;

// Quotes (both kinds), blanks and letters outside ASCII: a name that only survives when every
// statement quotes or binds it.
inline const std::string odd_table = "Odd \"tåble\" o'name";
inline const std::string odd_column = "col \"ü\" 'x'";

class TestDatabase {
public:
    // `file_bytes`, when given, is written as the file before the engine opens it.
    explicit TestDatabase(const std::string &file_bytes = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvex-sqlite-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        directory_ = pattern;
        sqlite3 *raw = nullptr;
        const auto file = path();
        if (!file_bytes.empty()) std::ofstream(file, std::ios::binary) << file_bytes;
        if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << file;
        }
        db_.reset(raw);
    }
    ~TestDatabase() {
        db_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    sqlite3 *get() const { return db_.get(); }
    // The database file, for another client to open.
    std::string path() const { return (directory_ / "test.db").string(); }

    void exec(const std::string &sql) const {
        char *error = nullptr;
        if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error == nullptr ? "" : error);
        }
        sqlite3_free(error);
    }

    // Every row of `sql`, converted as the driver converts cells.
    std::vector<std::vector<Json>> rows(const std::string &sql) const {
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_.get());
            return {};
        }
        records::ResultRows table(static_cast<std::size_t>(sqlite3_column_count(raw)));
        std::optional<RowReader> reader;
        while (sqlite3_step(raw) == SQLITE_ROW) {
            if (!reader) reader.emplace(raw);
            reader->read(raw, table);
        }
        sqlite3_finalize(raw);
        return records::json_of(table);
    }

    // The first cell of `sql`; null when it returns no row.
    Json value(const std::string &sql) const {
        const auto all = rows(sql);
        return all.empty() || all.front().empty() ? Json() : all.front().front();
    }

    std::int64_t count(const std::string &table) const {
        return value("SELECT COUNT(*) FROM " + quote_sqlite_ident(table)).get<std::int64_t>();
    }

    bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

private:
    struct Closer {
        void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
    };
    std::filesystem::path directory_;
    std::unique_ptr<sqlite3, Closer> db_;
};

// items: 120 rows, id 1..120, name "item <id>", price id * 1.5, category a/b/c by id % 3.
// notes: no primary key, a column without a type. orders: two foreign keys into items.
// An index, a trigger and a view on items; the odd-named table with an odd-named column, an
// index, a trigger and a foreign key to itself.
inline void create_sample_schema(const TestDatabase &db) {
    db.exec(R"sql(
        CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x', price REAL,
                            category TEXT, data BLOB);
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
        INSERT INTO items (id, name, price, category)
            SELECT i, 'item ' || i, i * 1.5, CASE i % 3 WHEN 0 THEN 'a' WHEN 1 THEN 'b' ELSE 'c' END FROM n;
        CREATE TABLE notes (body TEXT, weight);
        INSERT INTO notes VALUES ('one', 1), ('two', 2), ('three', 3);
        CREATE TABLE orders (id INTEGER PRIMARY KEY,
                             item_id INTEGER REFERENCES items(id) ON DELETE CASCADE,
                             backup_item INTEGER REFERENCES items);
        CREATE INDEX items_category ON items (category, name);
        CREATE TRIGGER items_touch AFTER UPDATE ON items BEGIN SELECT 1; END;
        CREATE VIEW cheap_items AS SELECT id, name FROM items WHERE price < 10;
    )sql");
    const std::string table = quote_sqlite_ident(odd_table);
    const std::string column = quote_sqlite_ident(odd_column);
    db.exec("CREATE TABLE " + table + " (id INTEGER PRIMARY KEY, " + column + " TEXT, parent INTEGER REFERENCES " +
            table + " (id))");
    db.exec("INSERT INTO " + table + " VALUES (1, 'first', NULL), (2, 'second', 1), (3, 'third', 1)");
    db.exec("CREATE INDEX " + quote_sqlite_ident(odd_table + " idx") + " ON " + table + " (" + column + ")");
    db.exec("CREATE TRIGGER " + quote_sqlite_ident(odd_table + " trg") + " BEFORE DELETE ON " + table +
            " BEGIN SELECT 1; END");
}

}  // namespace morvex::db::sqlite::testing
