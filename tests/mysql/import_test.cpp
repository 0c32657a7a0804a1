// The row import against the real MariaDB: rows cut into statements of 500 in one transaction, a
// refused row rolling every chunk back, names with backticks, values in both backslash modes, BIT
// values given as digits, binary and spatial cells as their bytes, and an empty import that touches
// nothing.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/import.hpp"
#include "mysql/mysql_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MysqlServerTest;
using Json = nlohmann::json;

std::vector<Row> numbered_rows(int count) {
    std::vector<Row> rows;
    for (int id = 1; id <= count; ++id) rows.push_back({id, fmt::format("row {}", id)});
    return rows;
}

class ImportTest : public MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL)");
        driver_ = driver();
    }

    const Pool &pool() const { return dynamic_cast<MySqlFamilyDriver &>(*driver_).pool(); }

    Result<std::uint64_t> import(const std::vector<std::string> &columns, const std::vector<Row> &rows,
                                 const std::string &table = "items") {
        return run(driver_->import_data(database_, "ignored", table, columns, rows));
    }

    // INSERT statements the pool's session has run: with one connection open, every call runs on it.
    std::string inserts_on_session() {
        auto rows = run(query_on(pool(), "SHOW SESSION STATUS LIKE 'Com_insert'"));
        if (!rows) return rows.error().message;
        return rows->raw(0, 1)->value_or("NULL");
    }

    SharedDriver driver_;
};

TEST_F(ImportTest, RowsGoFiveHundredToAStatementInOneTransaction) {
    const struct {
        int rows;
        const char *statements;
    } cases[] = {{500, "1"}, {501, "2"}, {1200, "3"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        prepare("DELETE FROM items");
        const std::string before = inserts_on_session();
        auto imported = import({"id", "name"}, numbered_rows(c.rows));
        ASSERT_TRUE(imported) << imported.error().message;
        EXPECT_EQ(*imported, static_cast<std::uint64_t>(c.rows));
        EXPECT_EQ(std::stoi(inserts_on_session()) - std::stoi(before), std::stoi(c.statements));
        EXPECT_EQ(
            value("SELECT CONCAT(COUNT(*), ' ', SUM(id), ' ', GROUP_CONCAT(IF(id % 500 = 0, name, NULL) ORDER BY id)) "
                  "FROM items"),
            fmt::format("{} {} {}", c.rows, c.rows * (c.rows + 1) / 2, c.rows < 1000 ? "row 500" : "row 500,row 1000"));
    }
}

TEST_F(ImportTest, ARefusedRowRollsBackEveryChunk) {
    const struct {
        const char *label;
        std::vector<std::string> columns;
        std::vector<Row> rows;
        const char *message;
    } cases[] = {
        {"a duplicate key in the third chunk",
         {"id", "name"},
         [] {
             auto rows = numbered_rows(1200);
             rows[1100] = {7, "again"};
             return rows;
         }(),
         "error returned from database: 1062 (23000): Duplicate entry '7' for key 'PRIMARY'"},
        {"a row short of a value",
         {"id", "name"},
         {{1, "a"}, {2}},
         "error returned from database: 1136 (21S01): Column count doesn't match value count at row 2"},
        {"a NULL into NOT NULL",
         {"id", "name"},
         {{1, "a"}, {2, nullptr}},
         "error returned from database: 1048 (23000): Column 'name' cannot be null"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto imported = import(c.columns, c.rows);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error().message, c.message);
        EXPECT_EQ(value("SELECT COUNT(*) FROM items"), "0");
    }
    auto later = import({"id", "name"}, numbered_rows(2));
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_EQ(*later, 2u) << "the session of a failed import serves the next one";
}

TEST_F(ImportTest, AnEmptyImportTouchesNothing) {
    for (const auto &table : {"items", "", "missing"}) {
        auto imported = import({"nope"}, {}, table);
        ASSERT_TRUE(imported) << imported.error().message;
        EXPECT_EQ(*imported, 0u);
    }
}

// Names are quoted whatever they hold; a value's backslashes are stored as written whether or not
// the session reads them as escapes (the pool lends the session that ran the SET to the import).
TEST_F(ImportTest, NamesAndValuesAreStoredAsGivenInBothBackslashModes) {
    prepare("CREATE TABLE `we``ird` (`i``d` INT, `no te` TEXT, `j` JSON, `b` VARBINARY(8))");
    const std::string awkward = "a\\b \\' it's \\";
    const struct {
        const char *mode;
        const char *set;
    } modes[] = {{"backslash escapes", "SET SESSION sql_mode = 'STRICT_TRANS_TABLES'"},
                 {"NO_BACKSLASH_ESCAPES", "SET SESSION sql_mode = 'STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES'"}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        prepare("DELETE FROM `we``ird`");
        ASSERT_TRUE(run(execute_on(pool(), m.set)));
        auto imported = import({"i`d", "no te", "j", "b"}, {{1, awkward, Json{{"k", "v"}}, "ab"}}, "we`ird");
        ASSERT_TRUE(imported) << imported.error().message;
        EXPECT_EQ(value("SELECT CONCAT_WS('|', `i``d`, `no te`, j, b) FROM `we``ird`"),
                  "1|" + awkward + R"(|{"k":"v"}|ab)");
    }
}

// A BIT cell is exported and shown as its number: imported as digits it is stored as that number,
// while digits for any other column keep the plain literal.
TEST_F(ImportTest, BitValuesGivenAsDigitsAreStoredAsThoseNumbers) {
    prepare("CREATE TABLE bits (b1 BIT(1), b8 BIT(8), b64 BIT(64), note VARCHAR(8))");
    auto imported = import({"b1", "b8", "b64", "note"},
                           {{"1", "3", "18446744073709551615", "007"}, {"0", 255, "9223372036854775809", nullptr}},
                           "bits");
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(*imported, 2u);
    EXPECT_EQ(value("SELECT GROUP_CONCAT(CONCAT_WS(':', HEX(b1), HEX(b8), HEX(b64), IFNULL(note, 'NULL')) "
                    "ORDER BY b8 SEPARATOR ' ') FROM bits"),
              "1:3:FFFFFFFFFFFFFFFF:007 0:FF:8000000000000001:NULL");
}

// Binary and spatial cells are exported and fetched as "0x" and hexadecimal digits: imported, as the
// import dialog sends a CSV file's cells (texts) or as fetch_rows gives them, they are stored as
// those bytes, so the mariadb client reads back what was exported. Other text keeps its own bytes.
TEST_F(ImportTest, BinaryAndSpatialCellsGoBackAsTheirBytes) {
    const std::string shape = "(id INT PRIMARY KEY, vb VARBINARY(8), b BLOB, p POINT, g GEOMETRY)";
    prepare("CREATE TABLE source " + shape);
    prepare("CREATE TABLE twin " + shape);
    prepare("INSERT INTO source VALUES (1, 0x00ff, X'', POINT(1, 2), ST_GeomFromText('LINESTRING(0 0, 1 1)')), "
            "(2, '0x', 0x307831, NULL, NULL)");
    const std::vector<std::string> columns{"id", "vb", "b", "p", "g"};
    const auto hex_of = [this](const std::string &table) {
        return mariadb("SELECT id, HEX(vb), HEX(b), HEX(p), HEX(g) FROM " + table + " ORDER BY id");
    };

    auto page = run(driver_->fetch_rows(database_, database_, "source", 0, 100, {}, std::nullopt));
    ASSERT_TRUE(page) << page.error().message;
    const auto fetched = Json::parse(records::to_json_text(*page))["rows"].get<std::vector<Row>>();
    auto imported = import(columns, fetched, "twin");
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(*imported, 2u);
    EXPECT_EQ(hex_of("twin"), hex_of("source"));

    // CSV cells: every one a text.
    prepare("DELETE FROM twin");
    std::vector<Row> cells;
    for (const auto &row : fetched) {
        Row texts;
        for (const auto &cell : row) texts.push_back(cell.is_number() ? Json(cell.dump()) : cell);
        cells.push_back(std::move(texts));
    }
    cells.push_back({"3", " 0XABCD ", "plain", nullptr, nullptr});
    imported = import(columns, cells, "twin");
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(hex_of("twin"), hex_of("source") + "3\tABCD\t706C61696E\tNULL\tNULL\n");

    // Digits that spell no bytes: refused, nothing written.
    prepare("DELETE FROM twin");
    imported = import(columns, {{"1", "0x00", "0x", nullptr, nullptr}, {"2", "0xABC", "0x", nullptr, nullptr}}, "twin");
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().message,
              R"(Invalid binary value "0xABC": a hex literal needs an even number of digits)");
    EXPECT_EQ(mariadb("SELECT COUNT(*) FROM twin"), "0\n");
}

// Column names match in any case, as the server matches them: the types still decide the literals.
TEST_F(ImportTest, ColumnsNamedInAnotherCaseKeepTheirTypes) {
    prepare("CREATE TABLE cased (id INT PRIMARY KEY, bl BIT(8), vb VARBINARY(8))");
    auto imported = import({"ID", "BL", "Vb"}, {{1, "3", "0x00ff"}, {"2", 255, "0x"}}, "cased");
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(mariadb("SELECT id, HEX(bl), HEX(vb) FROM cased ORDER BY id"), "1\t3\t00FF\n2\tFF\t\n");
}

}  // namespace
}  // namespace morvex::db::mysql_common
