// The catalog listings read back from real database files: what is listed, how each field is
// filled, and that odd names are bound or quoted in every listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite/catalog.hpp"
#include "records/json_write.hpp"
#include "sqlite/test_database.hpp"

namespace morvex::db::sqlite {
namespace {

using records::to_json_text;
using testing::create_sample_schema;
using testing::odd_column;
using testing::odd_table;
using testing::TestDatabase;

// Checks the catalog functions against small databases built with plain SQL. Each test creates a
// TestDatabase, runs its schema, passes the listing through listed() to unwrap the result, and
// compares it with expected records, mostly as JSON text. The table-driven tests give each case
// its own row, and order counts in the comparisons of whole listings. The last test covers the
// failure path, where the result must carry the engine's message.
template <class T>
std::vector<T> listed(Result<std::vector<T>> result) {
    // message() is asked for only on failure. The check does not stop the test: the caller goes on
    // with an empty list, and the test is already marked as failed.
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
    return result.ok() ? std::move(result).value() : std::vector<T>{};
}

// Comparing texts needs no equality operator on the record types, and a mismatch prints both sides
// in readable form.
template <class T>
std::string as_json(const T &records) {
    return to_json_text(records);
}

TEST(SqliteCatalog, TablesAndViewsSortedByNameWithoutTheEnginesOwn) {
    TestDatabase db;
    create_sample_schema(db);
    // AUTOINCREMENT makes sqlite_sequence, ANALYZE makes sqlite_stat1; the other two are user
    // tables whose names merely begin with "sqlite".
    db.exec("CREATE TABLE counters (id INTEGER PRIMARY KEY AUTOINCREMENT); INSERT INTO counters DEFAULT VALUES;"
            "ANALYZE; CREATE TABLE SQLiteData (x); CREATE TABLE sqlitex (x)");

    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto &table : listed(list_tables(db.get()))) {
        seen.emplace_back(table.name, table.table_type);
        EXPECT_EQ(table.schema, "main");
        // None of these may be set for a SQLite table or view; a single one that converts to true
        // fails the check.
        EXPECT_FALSE(table.row_count_estimate || table.parent_table || table.partition_strategy ||
                     table.partition_bound || table.is_default_partition || table.total_bytes);
    }
    // The order is by bytes, so "SQLiteData" comes before "cheap_items" because capitals sort
    // before small letters. The two sqlite-like names guard the filter: in LIKE 'sqlite_%' the
    // underscore matches any character and case is ignored, so that pattern would wrongly drop
    // both "SQLiteData" and "sqlitex".
    const std::vector<std::pair<std::string, std::string>> expected{
        {odd_table, "BASE TABLE"}, {"SQLiteData", "BASE TABLE"}, {"cheap_items", "VIEW"},
        {"counters", "BASE TABLE"}, {"items", "BASE TABLE"}, {"notes", "BASE TABLE"},
        {"orders", "BASE TABLE"}, {"sqlitex", "BASE TABLE"}};
    EXPECT_EQ(seen, expected);
}

TEST(SqliteCatalog, ColumnsDescribeTypesKeysDefaultsAndTheRowidAlias) {
    TestDatabase db;
    db.exec(R"sql(
        CREATE TABLE kinds (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL DEFAULT 'abc',
                            untyped, created TEXT DEFAULT CURRENT_TIMESTAMP, n INT DEFAULT 0);
        CREATE TABLE text_key (code TEXT PRIMARY KEY, v INTEGER);
        CREATE TABLE pair_key (a INTEGER, b INTEGER, PRIMARY KEY (a, b));
        CREATE TABLE unsigned_key (id UNSIGNED INTEGER PRIMARY KEY);
    )sql");
    struct Case {
        const char *label;
        const char *table;
        std::vector<records::ColumnInfo> expected;
    };
    // After name and type each row gives nullable, part of the primary key, default, position from
    // 0, and whether the column is the rowid alias. Nullable follows the written NOT NULL alone,
    // so key columns declared without it stay true. Defaults are kept as SQL text, which is why
    // 'abc' keeps its quotes and 0 is the string "0".
    const Case cases[] = {
        {"rowid alias, typed defaults, untyped column",
         "kinds",
         {{"id", "INTEGER", true, true, std::nullopt, 0, true},
          {"name", "VARCHAR(20)", false, false, "'abc'", 1, false},
          {"untyped", "", true, false, std::nullopt, 2, false},
          {"created", "TEXT", true, false, "CURRENT_TIMESTAMP", 3, false},
          {"n", "INT", true, false, "0", 4, false}}},
        {"text key is not generated",
         "text_key",
         {{"code", "TEXT", true, true, std::nullopt, 0, false}, {"v", "INTEGER", true, false, std::nullopt, 1, false}}},
        {"composite integer key is not generated",
         "pair_key",
         {{"a", "INTEGER", true, true, std::nullopt, 0, false}, {"b", "INTEGER", true, true, std::nullopt, 1, false}}},
        {"only INTEGER itself makes the rowid alias",
         "unsigned_key",
         {{"id", "UNSIGNED INTEGER", true, true, std::nullopt, 0, false}}},
        {"unknown table", "nope", {}},
    };
    for (const auto &c : cases) {
        // An unknown table must be a success with no rows, since listed() fails the test on an
        // error.
        EXPECT_EQ(as_json(listed(list_columns(db.get(), c.table))), as_json(c.expected)) << c.label;
    }
}

TEST(SqliteCatalog, IndexesWithTheirKeysInIndexOrder) {
    TestDatabase db;
    db.exec(R"sql(
        CREATE TABLE pairs (a INTEGER, b TEXT, UNIQUE (b, a));
        CREATE TABLE coded (code TEXT PRIMARY KEY, v INTEGER);
        CREATE INDEX coded_expr ON coded (lower(code), v);
        CREATE TABLE plain (id INTEGER PRIMARY KEY, v INTEGER);
    )sql");
    struct Case {
        const char *label;
        const char *table;
        std::vector<records::IndexInfo> expected;
    };
    // Keys follow the index and not the table: UNIQUE (b, a) gives b first although a is declared
    // first. An expression has no column name, so lower(code) leaves an empty string that holds
    // its place before v. The last field is "PRIMARY" only for the index that a primary key
    // created; the one from the UNIQUE constraint stays "BTREE".
    const Case cases[] = {
        {"unique constraint", "pairs", {{"sqlite_autoindex_pairs_1", {"b", "a"}, true, "BTREE"}}},
        {"text key and an expression index",
         "coded",
         {{"coded_expr", {"", "v"}, false, "BTREE"}, {"sqlite_autoindex_coded_1", {"code"}, true, "PRIMARY"}}},
        {"an INTEGER PRIMARY KEY makes no index", "plain", {}},
        {"unknown table", "nope", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(as_json(listed(list_indexes(db.get(), c.table))), as_json(c.expected)) << c.label;
    }
}

TEST(SqliteCatalog, ForeignKeysNumberedByTheEngine) {
    TestDatabase db;
    db.exec(R"sql(
        CREATE TABLE parent (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER, UNIQUE (a, b));
        CREATE TABLE child (id INTEGER PRIMARY KEY,
            p INTEGER CONSTRAINT named_one REFERENCES parent (id) ON DELETE CASCADE,
            q INTEGER REFERENCES parent,
            x INTEGER, y INTEGER,
            FOREIGN KEY (x, y) REFERENCES parent (a, b) ON UPDATE SET NULL);
    )sql");
    // SQLite numbers foreign keys from the last declared to the first, so the composite key at the
    // end is fk_0 and the one on p is fk_2. The name named_one does not appear in the listing. A
    // composite key gives one row per column under the same name, and a reference without a
    // column, as on q, leaves the target column empty. The last two fields are the delete action,
    // then the update action.
    const std::vector<records::ForeignKeyInfo> expected{
        {"fk_0", "x", "parent", "a", "NO ACTION", "SET NULL"},
        {"fk_0", "y", "parent", "b", "NO ACTION", "SET NULL"},
        {"fk_1", "q", "parent", "", "NO ACTION", "NO ACTION"},
        {"fk_2", "p", "parent", "id", "CASCADE", "NO ACTION"},
    };
    EXPECT_EQ(as_json(listed(list_foreign_keys(db.get(), "child"))), as_json(expected));
    EXPECT_TRUE(listed(list_foreign_keys(db.get(), "nope")).empty());
}

TEST(SqliteCatalog, TriggerEventAndTimingComeFromBlankSeparatedWords) {
    TestDatabase db;
    db.exec("CREATE TABLE items (id INTEGER PRIMARY KEY, v); CREATE TABLE log (v);"
            "CREATE VIEW items_view AS SELECT * FROM items");
    struct Case {
        const char *sql;
        records::TriggerInfo expected;
    };
    // The expected values follow from a search of the trigger's SQL text, not from a parse. In t3
    // the INSERT inside the body wins over the UPDATE in the header, and t5 names no timing, so
    // that field is UNKNOWN. The lower-case t4 shows that the search ignores case.
    const Case cases[] = {
        {"CREATE TRIGGER t1 BEFORE DELETE ON items BEGIN SELECT 1; END", {"t1", "items", "DELETE", "BEFORE"}},
        // A line break is not a blank: neither word is found.
        {"CREATE TRIGGER t2 BEFORE\nDELETE ON items BEGIN SELECT 1; END", {"t2", "items", "UNKNOWN", "UNKNOWN"}},
        // INSERT is tested first, anywhere in the text.
        {"CREATE TRIGGER t3 AFTER UPDATE ON items BEGIN INSERT INTO log VALUES (1); END",
         {"t3", "items", "INSERT", "AFTER"}},
        {"create trigger t4 after insert on items begin select 1; end", {"t4", "items", "INSERT", "AFTER"}},
        {"CREATE TRIGGER t5 UPDATE ON items BEGIN SELECT 1; END", {"t5", "items", "UPDATE", "UNKNOWN"}},
        {"CREATE TRIGGER t6 INSTEAD OF UPDATE ON items_view BEGIN SELECT 1; END",
         {"t6", "items_view", "UPDATE", "INSTEAD OF"}},
    };
    std::vector<records::TriggerInfo> on_items;
    for (const auto &c : cases) {
        db.exec(c.sql);
        // Collected in creation order, which is also name order here; t6 belongs to the view and
        // must not show up among the table's triggers.
        if (c.expected.table_name == "items") on_items.push_back(c.expected);
    }
    EXPECT_EQ(as_json(listed(list_triggers(db.get(), "items"))), as_json(on_items));
    // Index 5 is t6, the only trigger on the view; a case inserted before it shifts this index.
    EXPECT_EQ(as_json(listed(list_triggers(db.get(), "items_view"))),
              as_json(std::vector<records::TriggerInfo>{cases[5].expected}));
    // The table name is matched exactly.
    EXPECT_TRUE(listed(list_triggers(db.get(), "ITEMS")).empty());
}

TEST(SqliteCatalog, OddNamesAreBoundOrQuotedInEveryListing) {
    TestDatabase db;
    create_sample_schema(db);
    const auto columns = listed(list_columns(db.get(), odd_table));
    // ASSERT ends the test here, so columns[1] below is never read from a shorter list.
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[1].name, odd_column);

    const auto indexes = listed(list_indexes(db.get(), odd_table));
    ASSERT_EQ(indexes.size(), 1u);
    // The names of the index, and of the trigger below, are built from odd_table and must match
    // what create_sample_schema makes.
    EXPECT_EQ(as_json(indexes.front()), as_json(records::IndexInfo{odd_table + " idx", {odd_column}, false, "BTREE"}));

    // The key refers back to its own table, so the odd name is tried both as the table asked about
    // and as the target reported.
    EXPECT_EQ(as_json(listed(list_foreign_keys(db.get(), odd_table))),
              as_json(std::vector<records::ForeignKeyInfo>{
                  {"fk_0", "parent", odd_table, "id", "NO ACTION", "NO ACTION"}}));
    EXPECT_EQ(as_json(listed(list_triggers(db.get(), odd_table))),
              as_json(std::vector<records::TriggerInfo>{{odd_table + " trg", odd_table, "DELETE", "BEFORE"}}));
}

TEST(SqliteCatalog, AFileThatIsNotADatabaseFailsWithTheEnginesText) {
    // SQLite reads a file's header only at the first query, not on opening, so the error is
    // expected from the listing. These bytes lack the header that a database file starts with.
    TestDatabase db(std::string(4096, 'z'));
    const auto tables = list_tables(db.get());
    // Must stop the test on an unexpected success, because the next line reads a message that only
    // a failure has.
    ASSERT_FALSE(tables.ok());
    EXPECT_EQ(tables.message(), "file is not a database");
}

}  // namespace
}  // namespace morvex::db::sqlite
