// The catalog listings of the three MySQL-family drivers against the real MariaDB, over a database
// of the test's own whose name and table name hold a back-quote, a quote and non-ASCII letters:
// databases, tables and views with their estimates, columns (keys, defaults, auto-increment and
// generated columns), indexes (unique, composite in key order) and foreign keys (composite, with
// their rules), and the default schema graph built from them.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "mysql/mysql_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::DbType;
using records::to_json_text;

// Its first letter places it between lookup and parent in the listings; the graph test counts on
// that when it reads entry 2 as this table.
const std::string items = "ordér 'it`ems'";

// Each entry one statement: a session takes one statement per text.
std::vector<std::string> fixture_statements(const std::string &database) {
    // The order matters. USE comes before the tables because they are named without a database, so
    // all these statements must run in one session. parent and lookup come before the table whose
    // foreign keys refer to them. The key by_ba is needed too: `fk pair` refers to parent (b, a),
    // and InnoDB wants an index that begins with those columns in that order, which the primary
    // key (a, b) is not.
    const std::string quoted = quote_mysql_ident(database);
    return {
        "CREATE DATABASE " + quoted,
        "USE " + quoted,
        "CREATE TABLE parent (a INT, b INT, PRIMARY KEY (a, b), KEY by_ba (b, a))",
        "CREATE TABLE lookup (id INT PRIMARY KEY)",
        "CREATE TABLE " + quote_mysql_ident(items) + R"( (
            id INT AUTO_INCREMENT PRIMARY KEY,
            label VARCHAR(255) NOT NULL DEFAULT '',
            note TEXT NULL,
            qty INT DEFAULT 7,
            price DECIMAL(10,2),
            total DECIMAL(12,2) AS (price * 2) STORED,
            half DECIMAL(12,2) AS (price / 2) VIRTUAL,
            changed TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
            x INT, y INT, kind INT,
            UNIQUE KEY UQ_label (label),
            KEY idx_ba (qty, label),
            FULLTEXT KEY ft (note),
            CONSTRAINT `fk pair` FOREIGN KEY (x, y) REFERENCES parent (b, a) ON DELETE CASCADE ON UPDATE SET NULL,
            CONSTRAINT kind_fk FOREIGN KEY (kind) REFERENCES lookup (id)))",
        // Aria keeps an exact row count, so its estimate is known.
        "CREATE TABLE counted (n INT) ENGINE=Aria",
        "INSERT INTO counted VALUES (1), (2), (3), (4), (5)",
        "CREATE VIEW v AS SELECT 1 AS one",
    };
}

// The odd-named database beside the fixture's own, dropped with it.
class MySqlCatalogTest : public testing::MysqlServerTest {
protected:
    // After a skip or a fatal failure in the base SetUp, shop_ stays empty, which tells TearDown
    // that there is nothing to drop. Otherwise shop_ is set before the first statement, so a
    // database left half built by a failing statement is still dropped. The DROP before the
    // fixture statements clears a leftover of an earlier process with the same id.
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        shop_ = fmt::format("t{}_catalog `shöp` 'q'", ::getpid());
        prepare("DROP DATABASE IF EXISTS " + quote_mysql_ident(shop_));
        for (const auto &statement : fixture_statements(shop_)) prepare(statement);
    }
    // GoogleTest calls this even when SetUp skipped or failed, hence both checks. The drop comes
    // before the base TearDown because it needs admin_, and its result is discarded, so a failed
    // drop does not fail the test.
    void TearDown() override {
        if (admin_ && !shop_.empty()) (void)admin_->execute("DROP DATABASE IF EXISTS " + quote_mysql_ident(shop_));
        MysqlServerTest::TearDown();
    }

    std::string shop_;
};

// An estimate of nullopt means that none is known, as for a view; that differs from 0, the
// estimate of an empty table.
records::TableInfo table(std::string name, const std::string &schema, std::string type,
                         std::optional<std::int64_t> estimate) {
    return records::TableInfo{std::move(name), schema, std::move(type), estimate};
}

// After the type come whether the column may be NULL, whether it is in the primary key, its
// default, its position from 1, and whether the server fills it. Types carry no length, and
// defaults are SQL text: the empty string of label is two quotes, not a missing default. The flag
// at the end is true for id, total and half, but not for changed, which a statement may still set
// itself.
std::vector<records::ColumnInfo> item_columns() {
    return {
        {"id", "int", false, true, std::nullopt, 1, true},
        {"label", "varchar", false, false, "''", 2, false},
        // MariaDB writes the default of a nullable column without one as the bare word NULL: no default.
        {"note", "text", true, false, std::nullopt, 3, false},
        {"qty", "int", true, false, "7", 4, false},
        {"price", "decimal", true, false, std::nullopt, 5, false},
        {"total", "decimal", true, false, std::nullopt, 6, true},
        {"half", "decimal", true, false, std::nullopt, 7, true},
        {"changed", "timestamp", false, false, "current_timestamp()", 8, false},
        {"x", "int", true, false, std::nullopt, 9, false},
        {"y", "int", true, false, std::nullopt, 10, false},
        {"kind", "int", true, false, std::nullopt, 11, false},
    };
}

// Columns pair up by their place in the constraint: (x, y) REFERENCES parent (b, a) gives x with b
// and y with a, not a match by the order of parent's own columns. kind_fk declares no rules, and
// the server reports RESTRICT for both.
std::vector<records::ForeignKeyInfo> item_foreign_keys() {
    return {
        {"fk pair", "x", "parent", "b", "CASCADE", "SET NULL"},
        {"fk pair", "y", "parent", "a", "CASCADE", "SET NULL"},
        {"kind_fk", "kind", "lookup", "id", "RESTRICT", "RESTRICT"},
    };
}

// The schema argument is never read: every call passes one that names nothing.
TEST_F(MySqlCatalogTest, EachDriverKindListsTheSameCatalog) {
    const std::string ignored = "no such schema";
    for (const DbType kind : {DbType::MySql, DbType::MariaDb, DbType::TiDb}) {
        SCOPED_TRACE(records::wire_text(kind));
        // The local variable hides the fixture's method of the same name even in its own
        // initializer, so the call needs this->.
        const auto driver = this->driver(kind);

        const auto databases = run(driver->list_databases());
        ASSERT_TRUE(databases) << databases.error().message;
        std::vector<std::string> names;
        for (const auto &database : *databases) names.push_back(database.name);
        // The server may hold other databases too, so only the presence of these names is checked,
        // not the whole list.
        for (const std::string &shown :
             std::vector<std::string>{"information_schema", "mysql", "performance_schema", shop_})
            EXPECT_NE(std::find(names.begin(), names.end(), shown), names.end()) << shown;
        // The iterators compare as positions in the list. A missing name would give the end
        // position, but the loop above has already reported that.
        EXPECT_LT(std::find(names.begin(), names.end(), "information_schema"),
                  std::find(names.begin(), names.end(), "mysql"));

        const auto schemas = run(driver->list_schemas(shop_));
        ASSERT_TRUE(schemas) << schemas.error().message;
        EXPECT_EQ(to_json_text(*schemas), to_json_text(std::vector{records::SchemaInfo{shop_}}));

        const auto tables = run(driver->list_tables(shop_, ignored));
        ASSERT_TRUE(tables) << tables.error().message;
        const std::vector<records::TableInfo> expected_tables = {
            table("counted", shop_, "BASE TABLE", 5), table("lookup", shop_, "BASE TABLE", 0),
            table(items, shop_, "BASE TABLE", 0),     table("parent", shop_, "BASE TABLE", 0),
            table("v", shop_, "VIEW", std::nullopt),
        };
        EXPECT_EQ(to_json_text(*tables), to_json_text(expected_tables));

        const auto columns = run(driver->list_columns(shop_, ignored, items));
        ASSERT_TRUE(columns) << columns.error().message;
        EXPECT_EQ(to_json_text(*columns), to_json_text(item_columns()));

        const auto indexes = run(driver->list_indexes(shop_, ignored, items));
        ASSERT_TRUE(indexes) << indexes.error().message;
        // No KEY clause declares `fk pair` or kind_fk: the server creates an index for a foreign
        // key that has none to use and names it after the constraint. The order is by bytes, so
        // the capitals come first and `fk pair` precedes ft. In idx_ba, qty stays before label
        // although the table declares label first.
        const std::vector<records::IndexInfo> expected_indexes = {
            {"PRIMARY", {"id"}, true, "BTREE"},           {"UQ_label", {"label"}, true, "BTREE"},
            {"fk pair", {"x", "y"}, false, "BTREE"},      {"ft", {"note"}, false, "FULLTEXT"},
            {"idx_ba", {"qty", "label"}, false, "BTREE"}, {"kind_fk", {"kind"}, false, "BTREE"},
        };
        EXPECT_EQ(to_json_text(*indexes), to_json_text(expected_indexes));
        const auto parent_indexes = run(driver->list_indexes(shop_, ignored, "parent"));
        ASSERT_TRUE(parent_indexes) << parent_indexes.error().message;
        const std::vector<records::IndexInfo> expected_parent_indexes = {
            {"PRIMARY", {"a", "b"}, true, "BTREE"},
            {"by_ba", {"b", "a"}, false, "BTREE"},
        };
        EXPECT_EQ(to_json_text(*parent_indexes), to_json_text(expected_parent_indexes));

        const auto foreign_keys = run(driver->list_foreign_keys(shop_, ignored, items));
        ASSERT_TRUE(foreign_keys) << foreign_keys.error().message;
        EXPECT_EQ(to_json_text(*foreign_keys), to_json_text(item_foreign_keys()));
    }
}

// A catalog query that matches no rows is an empty success, while the index listing names its
// table in a statement that the server refuses if the table does not exist.
TEST_F(MySqlCatalogTest, UnknownObjectsGiveEmptyListsExceptTheIndexListing) {
    const auto driver = this->driver(DbType::MariaDb);
    const auto tables = run(driver->list_tables("no such database", "no such database"));
    ASSERT_TRUE(tables) << tables.error().message;
    EXPECT_TRUE(tables->empty());
    const auto columns = run(driver->list_columns(shop_, shop_, "no such table"));
    ASSERT_TRUE(columns) << columns.error().message;
    EXPECT_TRUE(columns->empty());
    const auto foreign_keys = run(driver->list_foreign_keys("no such database", shop_, "parent"));
    ASSERT_TRUE(foreign_keys) << foreign_keys.error().message;
    EXPECT_TRUE(foreign_keys->empty());
    // A table without foreign keys has none, and keys only ever point elsewhere.
    const auto none = run(driver->list_foreign_keys(shop_, shop_, "parent"));
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_TRUE(none->empty());

    const auto indexes = run(driver->list_indexes(shop_, shop_, "no such table"));
    // The test must stop here if the listing succeeded, because a result that holds a value has no
    // error to read below.
    ASSERT_FALSE(indexes);
    EXPECT_EQ(indexes.error().message,
              "error returned from database: 1146 (42S02): Table '" + shop_ + ".no such table' doesn't exist");
}

TEST_F(MySqlCatalogTest, TheSchemaGraphDrawsTablesWithTheirColumnsAndKeys) {
    const auto driver = this->driver(DbType::MariaDb);
    const auto graph = run(driver->get_schema_graph(shop_, shop_));
    ASSERT_TRUE(graph) << graph.error().message;
    std::vector<std::string> drawn;
    for (const auto &entry : *graph) drawn.push_back(entry.table.name);
    // The view v is in the table listing but must not be drawn; the remaining tables keep the
    // order of that listing.
    EXPECT_EQ(drawn, (std::vector<std::string>{"counted", "lookup", items, "parent"}));
    // The comparison above lets the test go on when it fails, so this check is what keeps entries
    // 2 and 3 below within bounds.
    ASSERT_EQ(graph->size(), 4u);
    EXPECT_EQ(to_json_text((*graph)[2].columns), to_json_text(item_columns()));
    EXPECT_EQ(to_json_text((*graph)[2].foreign_keys), to_json_text(item_foreign_keys()));
    // Entry 3 is parent. `fk pair` points at it, but a key belongs to the table that declares it,
    // so parent's own list stays empty.
    EXPECT_TRUE((*graph)[3].foreign_keys.empty());

    // The family lists no referencing keys, not even for a table that keys refer to.
    const auto referenced_by = run(driver->list_referenced_by(shop_, shop_, "parent"));
    ASSERT_TRUE(referenced_by) << referenced_by.error().message;
    EXPECT_TRUE(referenced_by->empty());
}

}  // namespace
}  // namespace morvex::db::mysql_common
