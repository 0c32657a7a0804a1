// A MariaDB server that holds as many prepared statements as max_prepared_stmt_count allows still
// imports, pages, saves and lists columns: each answers as below the limit and stores the same
// values (read back by the mariadb client), under each backslash and quote mode, for tables whose
// names hold quotes and backslashes. The limit is server-global, so only this suite may reach it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "mysql/mysql_fixture.hpp"
#include "records/import_rows.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mysql_common {
namespace {

using Json = nlohmann::json;
using Row = records::ImportRows::Row;

// While alive, the server prepares no statement for any session; the limit it had comes back even
// when the test fails.
class NoPreparedStatements {
public:
    explicit NoPreparedStatements(Connection &admin) : admin_(admin) {
        auto limit = admin_.query_value("SELECT @@GLOBAL.max_prepared_stmt_count");
        if (limit && *limit) saved_ = **limit;
        if (auto set = admin_.execute("SET GLOBAL max_prepared_stmt_count = 0"); !set)
            ADD_FAILURE() << set.error().message;
    }
    ~NoPreparedStatements() { (void)admin_.execute("SET GLOBAL max_prepared_stmt_count = " + saved_); }
    NoPreparedStatements(const NoPreparedStatements &) = delete;
    NoPreparedStatements &operator=(const NoPreparedStatements &) = delete;

private:
    Connection &admin_;
    std::string saved_ = "16382";  // the server's default
};

struct TableShape {
    const char *label;
    const char *definition;  // {} the column that holds texts
    const char *stored;      // the values as the client reads them back
    std::vector<Row> rows;   // imported
    std::vector<Row> refused;
};

// A strict InnoDB table without binary columns takes imports bound, any other table as literals.
const TableShape shapes[] = {
    {"InnoDB",
     "(id INT PRIMARY KEY, {} VARCHAR(40), v VARCHAR(3), n DECIMAL(65,30), u BIGINT UNSIGNED, f DOUBLE, "
     "d DATE, dt DATETIME(6)) ENGINE=InnoDB",
     "id, HEX(`t'\\\"`), v, n, u, f, d, dt",
     {{"1", "it's \\ \"q\" ü", "a", "123456789012345678901234567890123.123456789012345678901234567890",
       "18446744073709551615", "1e308", "2024-02-29", "2024-05-17 10:20:30.123456"},
      {"2", "NULL", nullptr, "-0.5", "0", "-2.5e-300", nullptr, "0000-00-00 00:00:00"},
      {"3", "", nullptr, "1e3", "7", "0.1", "1999-12-31", nullptr}},
     {{"4", "ok", "abc", "1", "1", "1", "2024-01-01", "2024-01-01"},
      {"5", "ok", "abcd", "1", "1", "1", "2024-01-01", "2024-01-01"}}},
    {"MyISAM",
     "(id INT PRIMARY KEY, {} TEXT, v VARCHAR(3), b VARBINARY(8), bits BIT(8), n DECIMAL(65,30), "
     "u BIGINT UNSIGNED, dt DATETIME(6)) ENGINE=MyISAM",
     "id, HEX(`t'\\\"`), v, HEX(b), bits + 0, n, u, dt",
     {{"1", "back\\slash 'q'", "x", "0x00ff27", "255", "99999999999999999999999999999999999", "18446744073709551615",
       "2024-05-17 10:20:30.5"},
      {"2", std::string("nul\0in", 6), nullptr, "0x", "0", "-1e-30", "0", nullptr},
      {"3", nullptr, "", "5c", nullptr, nullptr, nullptr, "1970-01-01"}},
     {{"4", "ok", "a", "0x01", "256", "1", "1", "2024-01-01"}, {"5", "ok", "a", "0x01", "1", "1", "1", "2024-01-01"}}},
};

const char *const text_column = "t'\\\"";
const char *const modes[] = {"'STRICT_TRANS_TABLES'", "'STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES'",
                             "'STRICT_TRANS_TABLES,ANSI_QUOTES'",
                             "'STRICT_TRANS_TABLES,ANSI_QUOTES,NO_BACKSLASH_ESCAPES'"};

records::CellChange update(std::string column, Json value, std::string id) {
    records::CellChange change;
    change.column_name = std::move(column);
    change.new_value = std::move(value);
    change.primary_key_values = {{"id", std::move(id)}};
    return change;
}

class StatementLimitTest : public testing::MysqlServerTest {
protected:
    // Every operation on `table`, its answers in one text, each error as its message.
    std::string operate(DatabaseDriver &on, const std::string &table, const TableShape &shape) {
        std::string answers;
        const auto note = [&answers](const std::string &what, const auto &result) {
            answers += what + ": " + (result ? records::to_json_text(*result) : result.error().message) + "\n";
        };
        const auto import = [&](const std::vector<Row> &rows) {
            auto held = records::ImportRows::from_array_text(Json(rows).dump());
            if (!held) return std::string("rows refused: ") + held.message();
            auto imported = run(on.import_data(database_, "", table, columns_of(shape), *held));
            return imported ? fmt::format("{} rows", *imported) : imported.error().message;
        };
        answers += "import: " + import(shape.rows) + "\n";
        answers += "refused import: " + import(shape.refused) + "\n";
        note("columns", run(on.list_columns(database_, database_, table)));
        note("page", run(on.fetch_rows(database_, database_, table, 0, 10, {{"id", records::SortDirection::Asc}},
                                       std::nullopt)));

        records::DataChanges changes;
        changes.database = database_;
        changes.table = table;
        changes.updates = {update(text_column, "new 'q' \\", "1"), update("v", nullptr, "1"),
                           update("n", "-99999999999999999999999999999999999", "2"), update("u", 1, "2")};
        changes.inserts = {records::NewRow{{{"id", 6}, {text_column, "in\\s'"}, {"v", "abc"}}}};
        changes.deletes = {records::DeleteRow{{{"id", "3"}}}};
        auto saved = run(on.apply_changes(changes));
        answers += "save: " + (saved ? std::string("saved") : saved.error().message) + "\n";
        changes.updates = {update("v", "abcd", "2")};
        changes.inserts.clear();
        changes.deletes.clear();
        auto refused = run(on.apply_changes(changes));
        answers += "refused save: " + (refused ? std::string("saved") : refused.error().message) + "\n";
        return answers;
    }

    static std::vector<std::string> columns_of(const TableShape &shape) {
        std::vector<std::string> names{"id", text_column};
        const std::string definition = shape.definition;
        for (const char *name : {"v", "b", "bits", "n", "u", "f", "d", "dt"}) {
            if (definition.find(fmt::format(" {} ", name)) != std::string::npos) names.emplace_back(name);
        }
        return names;
    }

    std::string stored(const std::string &table, const TableShape &shape) {
        return mariadb(fmt::format("SELECT {} FROM {} ORDER BY id", shape.stored, quote_mysql_ident(table)));
    }
};

TEST_F(StatementLimitTest, EachOperationAnswersAndStoresAsBelowTheLimit) {
    for (const char *mode : modes) {
        for (const auto &shape : shapes) {
            SCOPED_TRACE(fmt::format("{} {}", mode, shape.label));
            const std::string below = fmt::format("below'\\\"{}", shape.label);
            const std::string at = fmt::format("at'\\\"{}", shape.label);
            for (const auto &table : {below, at}) {
                prepare(fmt::format("DROP TABLE IF EXISTS {}", quote_mysql_ident(table)));
                prepare(fmt::format("CREATE TABLE {} ", quote_mysql_ident(table)) +
                        fmt::format(fmt::runtime(shape.definition), quote_mysql_ident(text_column)));
            }
            set_global_sql_mode(mode);
            auto on = driver();
            const std::string answered_below = operate(*on, below, shape);
            std::string answered_at;
            {
                NoPreparedStatements limit(*admin_);
                answered_at = operate(*on, at, shape);
            }
            EXPECT_EQ(answered_at, answered_below);
            EXPECT_EQ(stored(at, shape), stored(below, shape));
            EXPECT_NE(stored(below, shape), "");
        }
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
