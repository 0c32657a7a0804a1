// Imports of texts and nulls, which MariaDB receives bound to a prepared statement, answer and store
// what the literal INSERT run by the mariadb client answers and stores: each conversion a column
// type makes of a text, strict and not, every kind of refused row with its row number, and a
// refused chunk rolling back the ones before it.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "db/mysql_common/driver.hpp"
#include "mysql/mysql_fixture.hpp"
#include "records/import_rows.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MysqlServerTest;
using Json = nlohmann::json;

constexpr const char *shape =
    "(id INT PRIMARY KEY, i INT, d DECIMAL(5,2), f DOUBLE, dt DATE, ts DATETIME(3), tm TIME, y YEAR, "
    "e ENUM('a','b'), s SET('x','y'), v VARCHAR(3), l1 CHAR(2) CHARACTER SET latin1, j JSON, t TEXT, "
    "nn VARCHAR(8) NOT NULL DEFAULT 'dflt', pos INT CHECK (pos > 0))";

bool reads_backslashes(const std::string &mode) { return mode.find("NO_BACKSLASH_ESCAPES") == std::string::npos; }

// A text in the mariadb client's statement: quotes doubled, and where backslashes are escapes,
// backslashes doubled and a NUL as \0 (an argument cannot hold a NUL, so no case has one otherwise).
std::string client_literal(const Json &value, bool backslashes) {
    if (value.is_null()) return "NULL";
    std::string out = "'";
    for (const char c : value.get<std::string>()) {
        if (c == '\'' || (c == '\\' && backslashes)) out += c;
        if (c == '\0') out += "\\0";
        else out += c;
    }
    return out + "'";
}

class ImportBoundTest : public MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare(std::string("CREATE TABLE ours ") + shape);
        driver_ = driver();
    }
    const Pool &pool() const { return dynamic_cast<MySqlFamilyDriver &>(*driver_).pool(); }

    // Through the rows' JSON text, as the bridge hands them over.
    std::string import(const std::vector<std::string> &columns, const std::vector<Row> &rows) {
        auto held = records::ImportRows::from_array_text(Json(rows).dump());
        if (!held) return "rows refused: " + held.message();
        auto imported = run(driver_->import_data(database_, "", "ours", columns, *held));
        return imported ? fmt::format("{} rows", *imported) : imported.error().message;
    }

    // The same rows as one literal INSERT per 500 rows in one transaction into the same table, run
    // by the mariadb client under `mode`; its answer in the import's words.
    std::string client_insert(const std::string &mode, const std::vector<std::string> &columns,
                              const std::vector<Row> &rows) {
        std::vector<std::string> names;
        for (const auto &column : columns) names.push_back(quote_mysql_ident(column));
        std::string sql = "SET SESSION sql_mode = '" + mode + "'; START TRANSACTION;";
        for (std::size_t first = 0; first < rows.size(); first += 500) {
            sql += fmt::format(" INSERT INTO ours ({}) VALUES ", fmt::join(names, ", "));
            for (std::size_t r = first; r < std::min(rows.size(), first + 500); ++r) {
                std::vector<std::string> literals;
                for (const auto &value : rows[r]) literals.push_back(client_literal(value, reads_backslashes(mode)));
                sql += fmt::format("{}({})", r == first ? "" : ", ", fmt::join(literals, ", "));
            }
            sql += ";";
        }
        sql += " COMMIT;";
        auto ran = morvex::testing::run_program({"mariadb", "--protocol=TCP", "-h", server_.host, "-P",
                                                 std::to_string(server_.port), "-u", server_.user, "-N", "-B",
                                                 "--default-character-set=utf8mb4", database_, "-e", sql},
                                                {{"MYSQL_PWD", server_.password}});
        if (ran.exit_status == 0) return fmt::format("{} rows", rows.size());
        // "ERROR 1366 (22007) at line 1: message", after the statement when the client prints it
        const auto error = ran.output.rfind("ERROR ");
        const auto code_end = ran.output.find(" at line 1: ", error);
        if (error == std::string::npos || code_end == std::string::npos) return ran.output;
        std::string message = ran.output.substr(code_end + 12);
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return fmt::format("error returned from database: {}: {}", ran.output.substr(error + 6, code_end - error - 6),
                           message);
    }

    std::string stored() {
        return mariadb("SELECT id, i, d, f, dt, ts, tm, y, e, s, v, HEX(l1), j, HEX(t), nn, pos FROM ours ORDER BY id");
    }

    // Imports `rows` and runs the client's INSERT under `mode` on empty tables: the same answer,
    // the same rows stored.
    void expect_same(const std::string &mode, const std::vector<std::string> &columns, const std::vector<Row> &rows) {
        prepare("DELETE FROM ours");
        ASSERT_TRUE(run(execute_on(pool(), "SET SESSION sql_mode = '" + mode + "'")));
        const std::string answer = import(columns, rows);
        const std::string ours = stored();
        prepare("DELETE FROM ours");
        EXPECT_EQ(answer, client_insert(mode, columns, rows));
        EXPECT_EQ(ours, stored());
    }

    std::string session_status(const std::string &name) {
        auto rows = run(query_on(pool(), "SHOW SESSION STATUS LIKE '" + name + "'"));
        if (!rows) return rows.error().message;
        return rows->raw(0, 1)->value_or("NULL");
    }

    SharedDriver driver_;
};

// One column and its texts, each imported as one row of its own.
struct ColumnTexts {
    const char *column;
    std::vector<Json> texts;
};

const ColumnTexts column_texts[] = {
    {"i", {"12", " 7 ", "1.5", "abc", "99999999999", "", "-0", "0x1F", "1e3"}},
    {"d", {"3.14159", "1e3", "-999.999", "x", "12.5abc"}},
    {"f", {"1e400", "nan", "2.5", "-0", "1e-400"}},
    {"dt", {"2024-02-30", "2024-05-17", "yesterday", "20240517", "2024-05-17 10:20:30"}},
    {"ts", {"2024-05-17 10:20:30.123456", "2024-13-01 00:00:00", "0000-00-00 00:00:00"}},
    {"tm", {"25:61:00", "838:59:59", "839:00:00", "10:20"}},
    {"y", {"2155", "0", "2156", "abc", "69"}},
    {"e", {"b", "2", "c", ""}},
    {"s", {"x,y", "y,x", "z", "3"}},
    {"v", {"abc", "abcd", "Zür", "Züri", "a\\'b"}},
    {"l1", {"ü", "😀", "ab", "€"}},
    {"j", {"{\"a\":1}", "{bad", "[1, 2]", ""}},
    {"t", {std::string("a\0b", 3), "back\\slash \\n \\0 'q' \"dq\"", "\xe2\x80\xa8 line\r\n"}},
    {"nn", {nullptr, "", "12345678", "123456789"}},
    {"pos", {"1", "-1", "0", "x"}},
};

TEST_F(ImportBoundTest, EachTextAnswersAndStoresAsTheClientsLiteralInsert) {
    for (const char *mode : {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION", "",
                             "STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES"}) {
        for (const auto &c : column_texts) {
            for (const auto &text : c.texts) {
                if (!reads_backslashes(mode) && text.is_string() &&
                    text.get<std::string>().find('\0') != std::string::npos)
                    continue;
                SCOPED_TRACE(fmt::format("{} {} {}", mode, c.column, text.dump()));
                expect_same(mode, {"id", c.column}, {{"1", text}});
            }
        }
    }
}

TEST_F(ImportBoundTest, RefusedRowsAnswerAsTheClientsInsertAndLeaveNothing) {
    auto texts = [](int count, int bad, Row row) {
        std::vector<Row> rows;
        for (int id = 1; id <= count; ++id) rows.push_back({std::to_string(id), "x", "y"});
        if (bad > 0) rows[bad - 1] = std::move(row);
        return rows;
    };
    const std::string strict = "STRICT_TRANS_TABLES";
    const std::vector<std::string> columns{"id", "t", "v"};
    const struct {
        const char *label;
        std::vector<std::string> columns;
        std::vector<Row> rows;
    } cases[] = {
        {"a duplicate key in the third chunk", columns, texts(1200, 1100, {"7", "x", "y"})},
        {"a too long text in the second chunk, its row number there", columns, texts(1200, 700, {"700", "x", "long"})},
        {"a row short of a value", columns, texts(600, 502, {"502", "x"})},
        {"a row with a value too many", columns, texts(3, 2, {"2", "x", "y", "z"})},
        {"a NULL into NOT NULL", {"id", "nn"}, {{"1", "a"}, {"2", nullptr}}},
        {"a failed CHECK", {"id", "pos"}, {{"1", "5"}, {"2", "-5"}}},
        {"an unknown column", {"id", "nope"}, {{"1", "a"}}},
        {"no id at all", {"t"}, {{"a"}}},
        {"every row fine", columns, texts(1001, 0, {})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        expect_same(strict, c.columns, c.rows);
    }
    // Without transactions a strict mode for transactional tables refuses only a first row's value
    // and stores a later one adjusted: the row after the first counts as the statement's own.
    prepare("ALTER TABLE ours ENGINE = MyISAM");
    for (const char *mode : {"STRICT_TRANS_TABLES", "STRICT_ALL_TABLES"}) {
        SCOPED_TRACE(mode);
        expect_same(mode, columns, texts(3, 2, {"2", "x", "long"}));
        expect_same(mode, columns, texts(600, 1, {"1", "x", "long"}));
        expect_same(mode, columns, texts(600, 501, {"501", "x", "long"}));
        expect_same(mode, columns, texts(600, 502, {"502", "x", "long"}));
    }
}

// Outside a strict mode, and under STRICT_TRANS_TABLES for a table without transactions past a
// statement's first row, the literal statement stores a NULL for a NOT NULL column as the type's
// implicit default with a warning where a bound one refuses it: such imports go as literals.
TEST_F(ImportBoundTest, ANullIntoNotNullOutsideAStrictModeIsStoredAsTheLiteralInsertStoresIt) {
    const std::string default_mode = value("SELECT @@GLOBAL.sql_mode");
    std::vector<Row> rows;
    for (int id = 1; id <= 600; ++id) rows.push_back({std::to_string(id), "5", "x"});
    prepare("ALTER TABLE ours MODIFY i INT NOT NULL");
    for (const char *engine : {"InnoDB", "MyISAM"}) {
        prepare(std::string("ALTER TABLE ours ENGINE = ") + engine);
        for (const std::string &mode : {default_mode, std::string()}) {
            for (const std::size_t bad : {2, 502}) {
                SCOPED_TRACE(fmt::format("{} '{}' NULL in row {}", engine, mode, bad));
                auto with_null = rows;
                with_null[bad - 1][1] = nullptr;
                expect_same(mode, {"id", "i", "t"}, with_null);
            }
        }
    }
}

// A bulk execution reserves AUTO_INCREMENT values as for a statement of unknown row count, which
// leaves a gap after each chunk: a table with such a column takes literal statements.
TEST_F(ImportBoundTest, AutoIncrementIdsFollowEachOtherAcrossChunks) {
    prepare("DROP TABLE ours");
    prepare("CREATE TABLE ours (id INT AUTO_INCREMENT PRIMARY KEY, t TEXT)");
    std::vector<Row> rows(1200, Row{"t"});
    EXPECT_EQ(import({"t"}, rows), "1200 rows");
    EXPECT_EQ(mariadb("SELECT MIN(id), MAX(id), COUNT(DISTINCT id) FROM ours"), "1\t1200\t1200\n");
}

TEST_F(ImportBoundTest, TextsAndNullsGoBoundAndAnyOtherChunkAsLiterals) {
    std::vector<Row> rows;
    for (int id = 1; id <= 1200; ++id) rows.push_back({std::to_string(id), id % 3 == 0 ? Json(nullptr) : Json("t")});
    const std::string executes = session_status("Com_stmt_execute");
    EXPECT_EQ(import({"id", "t"}, rows), "1200 rows");
    // One execution reads the column types, one runs each chunk.
    EXPECT_EQ(std::stoi(session_status("Com_stmt_execute")) - std::stoi(executes), 1 + 3);

    prepare("DELETE FROM ours");
    rows[600][0] = 601;  // a number in the second chunk: that chunk goes as literals
    const std::string executes_before = session_status("Com_stmt_execute");
    EXPECT_EQ(import({"id", "t"}, rows), "1200 rows");
    EXPECT_EQ(std::stoi(session_status("Com_stmt_execute")) - std::stoi(executes_before), 1 + 2);
    EXPECT_EQ(value("SELECT CONCAT(COUNT(*), ' ', SUM(id), ' ', COUNT(t)) FROM ours"), "1200 720600 800");
}

// A chunk whose statement exceeds the server's max_allowed_packet is refused as the literal
// statement is, nothing written, and the next import runs on a new session. The server answers
// its 1153 and closes the session while the client may still be sending: the client then reports
// the closed session instead, whichever way the chunk went.
TEST_F(ImportBoundTest, AChunkPastTheServersPacketLimitIsRefusedAsTheLiteralStatementIs) {
    const auto limit = std::stoull(value("SELECT @@max_allowed_packet"));
    // Texts past the limit either way, and backslashes whose bound values fit but whose literal,
    // each backslash doubled, does not.
    for (const std::string &text : {std::string(limit / 400, 'b'), std::string(limit / 600, '\\')}) {
        SCOPED_TRACE(text.substr(0, 1));
        std::vector<Row> rows;
        for (int id = 1; id <= 500; ++id) rows.push_back({std::to_string(id), text});
        EXPECT_THAT(import({"id", "t"}, rows),
                    ::testing::AnyOf("error returned from database: 1153 (08S01): Got a packet bigger than "
                                     "'max_allowed_packet' bytes",
                                     "error communicating with database: Server has gone away"));
        EXPECT_EQ(value("SELECT COUNT(*) FROM ours"), "0");
        EXPECT_EQ(import({"id", "t"}, {{"1", "after"}}), "1 rows");
        prepare("DELETE FROM ours");
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
