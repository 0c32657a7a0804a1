// Triggers and stored routines of the MySQL and MariaDB kinds against the real MariaDB: one table's
// triggers by name, functions and procedures in one list, names matched literally whatever quotes
// they hold, and the schema argument without effect; TiDB answers empty lists without a statement,
// even when its server cannot be reached.
#include <algorithm>
#include <string>
#include <vector>

#include "db/mysql_common/routines.hpp"
#include "mysql/monitoring_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MonitoringTest;

// Runs the trigger and routine listings through drivers of these two kinds, and the row readers
// trigger_info_from_row and function_info_from_row on rows from literal SELECTs. The listing tests
// first create objects with prepare(), then compare names, order and fields with what the driver
// returns. TiDB is left out of this array because its lists are empty by design; its own test
// locks the login to show that no statement is needed.
constexpr records::DbType listing_kinds[] = {records::DbType::MariaDb, records::DbType::MySql};

TEST_F(MonitoringTest, TriggersOfOneTableByName) {
    prepare("CREATE TABLE t (a INT)");
    prepare("CREATE TABLE other (a INT)");
    // Created out of name order, so the a, b, c order expected below cannot come from the order of
    // creation. a_other would sort among them if the listing did not keep to one table.
    prepare("CREATE TRIGGER b_insert BEFORE INSERT ON t FOR EACH ROW SET NEW.a = NEW.a");
    prepare("CREATE TRIGGER a_update AFTER UPDATE ON t FOR EACH ROW SET @x = 1");
    prepare("CREATE TRIGGER c_delete BEFORE DELETE ON t FOR EACH ROW SET @x = 2");
    prepare("CREATE TRIGGER a_other AFTER INSERT ON other FOR EACH ROW SET @x = 3");
    const std::string expected = R"([{"name":"a_update","table_name":"t","event":"UPDATE","timing":"AFTER"},)"
                                 R"({"name":"b_insert","table_name":"t","event":"INSERT","timing":"BEFORE"},)"
                                 R"({"name":"c_delete","table_name":"t","event":"DELETE","timing":"BEFORE"}])";
    for (const auto kind : listing_kinds) {
        const auto driver = this->driver(kind);
        // The same answer is expected for the right schema, a wrong one and an empty one, as the
        // database argument alone decides.
        for (const std::string &schema : {database_, std::string("another schema"), std::string()}) {
            SCOPED_TRACE(schema);
            auto triggers = run(driver->list_triggers(database_, schema, "t"));
            ASSERT_TRUE(triggers) << triggers.error().message;
            EXPECT_EQ(records::to_json_text(*triggers), expected);
        }
        // An unknown table gives an empty list, not an error.
        auto none = run(driver->list_triggers(database_, database_, "missing"));
        ASSERT_TRUE(none) << none.error().message;
        EXPECT_TRUE(none->empty());
    }
}

TEST_F(MonitoringTest, FunctionsAndProceduresInOneListByName) {
    prepare("CREATE FUNCTION add_tax(price DECIMAL(10,2)) RETURNS DECIMAL(10,2) DETERMINISTIC RETURN price * 1.2");
    prepare("CREATE PROCEDURE archive(IN days INT) BEGIN SELECT days; END");
    prepare("CREATE FUNCTION same() RETURNS VARCHAR(20) DETERMINISTIC RETURN 'f'");
    prepare("CREATE PROCEDURE same() BEGIN SELECT 1; END");
    for (const auto kind : listing_kinds) {
        const auto driver = this->driver(kind);
        auto routines = run(driver->list_functions(database_, "ignored"));
        ASSERT_TRUE(routines) << routines.error().message;
        // Must stop the test on a mismatch, since the entries are indexed up to 3 below.
        ASSERT_EQ(routines->size(), 4u);
        // The brackets make an empty return type visible: a procedure shows [], while
        // DECIMAL(10,2) shows [decimal] without its precision.
        const auto entry = [&](const records::FunctionInfo &f) {
            return f.name + " " + f.schema + " [" + f.return_type + "] " + f.language + " " + f.kind;
        };
        EXPECT_EQ(entry((*routines)[0]), "add_tax " + database_ + " [decimal] SQL FUNCTION");
        EXPECT_EQ(entry((*routines)[1]), "archive " + database_ + " [] SQL PROCEDURE");
        // The two of the same name stand together, in whichever order the server gives.
        std::vector<std::string> same{entry((*routines)[2]), entry((*routines)[3])};
        // Sorting makes the comparison independent of the server's order. After the shared "same
        // <database> [" the procedure has ']' and the function 'v', and ']' sorts first.
        std::sort(same.begin(), same.end());
        EXPECT_EQ(same, (std::vector<std::string>{"same " + database_ + " [] SQL PROCEDURE",
                                                  "same " + database_ + " [varchar] SQL FUNCTION"}));
    }
}

TEST_F(MonitoringTest, NamesWithQuotesBackquotesAndBackslashesAreMatchedLiterally) {
    // MySQL limits a database name to 64 characters. At most 40 are kept and the suffix adds 10,
    // so the name stays within 50 however long database_ is.
    const std::string awkward_database = database_.substr(0, 40) + "_it's`a\\db";
    const std::string awkward_table = "o'k`t\\able";
    const auto db = quote_mysql_ident(awkward_database);
    // Clears a database left by an earlier run, on which CREATE DATABASE would fail.
    prepare("DROP DATABASE IF EXISTS " + db);
    prepare("CREATE DATABASE " + db);
    prepare("CREATE TABLE " + db + "." + quote_mysql_ident(awkward_table) + " (a INT)");
    prepare("CREATE TRIGGER " + db + ".tr BEFORE INSERT ON " + quote_mysql_ident(awkward_table) +
            " FOR EACH ROW SET @x = 1");
    prepare("CREATE PROCEDURE " + db + ".p() BEGIN SELECT 1; END");
    const auto driver = this->driver();
    auto triggers = run(driver->list_triggers(awkward_database, "", awkward_table));
    auto routines = run(driver->list_functions(awkward_database, ""));
    // Both answers are already held, so the database can go before the checks; a failed ASSERT
    // would otherwise leave it behind.
    prepare("DROP DATABASE " + db);
    ASSERT_TRUE(triggers) << triggers.error().message;
    ASSERT_EQ(triggers->size(), 1u);
    EXPECT_EQ((*triggers)[0].name, "tr");
    // The name comes back as it was given, without the quoting that the CREATE statements needed.
    EXPECT_EQ((*triggers)[0].table_name, awkward_table);
    ASSERT_TRUE(routines) << routines.error().message;
    ASSERT_EQ(routines->size(), 1u);
    EXPECT_EQ((*routines)[0].schema, awkward_database);
    // A name that only a statement built by pasting would reach finds nothing.
    auto pasted = run(driver->list_functions("x' OR '1'='1", ""));
    // The call has to succeed: the quotes in the name are data, so they cause neither a syntax
    // error nor a match on other databases.
    ASSERT_TRUE(pasted) << pasted.error().message;
    EXPECT_TRUE(pasted->empty());
}

TEST_F(MonitoringTest, ARowWithoutTextFailsTheListingNamingItsColumn) {
    const struct {
        const char *select;
        // Either the fields joined after "tr" or "fn", or the error message. A number, NULL,
        // binary value or absent column counts as no text, but an empty string is text: the empty
        // return_type leaves two spaces in "fn n d  SQL PROCEDURE".
        const char *answer;
    } cases[] = {
        {"SELECT 'n' AS name, 't' AS table_name, 'INSERT' AS event, 'BEFORE' AS timing", "tr n t INSERT BEFORE"},
        {"SELECT 'n' AS name, 't' AS table_name, 'INSERT' AS event, 1 AS timing",
         R"(The server's answer has no text in column "timing")"},
        {"SELECT 'n' AS name, NULL AS table_name, 'INSERT' AS event, 'BEFORE' AS timing",
         R"(The server's answer has no text in column "table_name")"},
        {"SELECT 'n' AS name, 'd' AS `schema`, '' AS return_type, 'SQL' AS language, 'PROCEDURE' AS kind",
         "fn n d  SQL PROCEDURE"},
        {"SELECT 'n' AS name, 'd' AS `schema`, CAST('int' AS BINARY) AS return_type, 'SQL' AS language, "
         "'FUNCTION' AS kind",
         R"(The server's answer has no text in column "return_type")"},
        {"SELECT 'n' AS name, 'd' AS `schema`, 'int' AS return_type, 'SQL' AS language",
         R"(The server's answer has no text in column "kind")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.select);
        const auto rows = rows_of(c.select);
        std::string answer;
        // The timing column picks the reader, so a trigger case must have it and a routine case
        // must not. The case lacking kind therefore still reaches the routine reader.
        if (rows.column_index("timing")) {
            auto trigger = trigger_info_from_row(rows, 0);
            answer = trigger ? "tr " + trigger->name + " " + trigger->table_name + " " + trigger->event + " " +
                                   trigger->timing
                             : trigger.error().message;
        } else {
            auto function = function_info_from_row(rows, 0);
            answer = function ? "fn " + function->name + " " + function->schema + " " + function->return_type + " " +
                                    function->language + " " + function->kind
                              : function.error().message;
        }
        EXPECT_EQ(answer, c.answer);
    }
}

TEST_F(MonitoringTest, TidbListsNeitherTriggersNorRoutinesAndAsksNothing) {
    // These objects really exist, so the empty lists cannot come from an empty database.
    prepare("CREATE TABLE t (a INT)");
    prepare("CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1");
    prepare("CREATE PROCEDURE p() BEGIN SELECT 1; END");
    const auto login = make_login("tidb", "ALL");
    auto &tidb = driver_as(records::DbType::TiDb, login);
    auto &mariadb = driver_as(records::DbType::MariaDb, login);
    // Comes after both drivers are obtained, because the login is refused from here on, as the
    // last check shows.
    cut_off(login);
    auto triggers = run(tidb.list_triggers(database_, database_, "t"));
    auto routines = run(tidb.list_functions(database_, database_));
    ASSERT_TRUE(triggers) << triggers.error().message;
    ASSERT_TRUE(routines) << routines.error().message;
    EXPECT_TRUE(triggers->empty());
    EXPECT_TRUE(routines->empty());
    // The same login's MariaDB driver does ask, and is refused.
    auto asked = run(mariadb.list_functions(database_, database_));
    // error() is read only if the call failed; an unexpected success shows up as "succeeded" in
    // the comparison.
    EXPECT_EQ(asked ? "succeeded" : asked.error().message,
              "error returned from database: 4151 (HY000): Access denied, this account is locked");
}

}  // namespace
}  // namespace morvex::db::mysql_common
