// Query console runs on MySQL-family servers: the decisions taken from the statement texts (a
// database switch, autocommit left off with changes), then whole runs against the real MariaDB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mysql_common/script_run.hpp"

namespace morvex::db::mysql_common {
namespace {

using Script = std::vector<std::string>;

TEST(MySqlUseDetection, EverySpellingTheServerRunsAsASwitch) {
    struct Case {
        const char *statement;
        bool switches;
    };
    const Case cases[] = {
        {"USE shop", true},
        {"use shop", true},
        {"USE\tshop", true},
        {"USE\nshop", true},
        {"USE`shop`", true},
        {"  -- pick the schema\nUSE shop", true},
        {"# pick the schema\nUSE shop", true},
        {"/* plain comment */ USE shop", true},
        {"/*!USE shop*/", true},
        {"/*!50000 USE shop */", true},
        {"/*M!100401 USE shop */", true},
        {"USER()", false},
        {"SELECT 'USE shop'", false},
        {"SELECT 1 -- USE shop", false},
        {"`USE` shop", false},
        {"USES shop", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(switches_database(c.statement), c.switches) << c.statement;
    EXPECT_TRUE(has_use_statement({"SELECT 1", "use\tother", "SELECT 2"}));
    EXPECT_FALSE(has_use_statement({"SELECT 1", "SELECT 'USE x'"}));
}

TEST(MySqlAutocommitCheck, AutocommitOffThenAWriteWithoutCommit) {
    struct Case {
        const char *label;
        Script statements;
        bool left_uncommitted;
    };
    const Case cases[] = {
        {"off, insert", {"SET autocommit=0", "INSERT INTO t VALUES (1)"}, true},
        {"spaces round the equals sign", {"SET autocommit = 0", "UPDATE t SET a = 1"}, true},
        {"the := spelling", {"SET autocommit := 0", "DELETE FROM t"}, true},
        {":= without spaces", {"set AutoCommit:=off", "REPLACE INTO t VALUES (1)"}, true},
        {"session scope word", {"SET SESSION autocommit = OFF", "CALL p()"}, true},
        {"local scope word", {"SET LOCAL autocommit = false", "LOAD DATA INFILE 'x' INTO TABLE t"}, true},
        {"system variable prefix", {"SET @@autocommit = 0", "INSERT INTO t VALUES (1)"}, true},
        {"prefix with scope", {"SET @@SESSION.autocommit=0", "INSERT INTO t VALUES (1)"}, true},
        {"back-quoted name", {"SET `autocommit` = 0", "INSERT INTO t VALUES (1)"}, true},
        {"quoted value", {"SET autocommit = 'OFF'", "INSERT INTO t VALUES (1)"}, true},
        {"among other assignments", {"SET NAMES utf8mb4, autocommit = 0", "INSERT INTO t VALUES (1)"}, true},
        {"executable comment", {"/*!SET autocommit=0*/", "INSERT INTO t VALUES (1)"}, true},
        {"the last assignment counts", {"SET autocommit = 1, autocommit = 0", "INSERT INTO t VALUES (1)"}, true},
        {"rollback to a savepoint", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "ROLLBACK TO s"}, true},
        {"rollback work to a savepoint",
         {"SET autocommit=0", "INSERT INTO t VALUES (1)", "ROLLBACK WORK TO SAVEPOINT s"},
         true},
        {"temporary table commits nothing",
         {"SET autocommit=0", "INSERT INTO t VALUES (1)", "CREATE TEMPORARY TABLE x (a INT)"},
         true},

        {"committed", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "COMMIT"}, false},
        {"rolled back", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "rollback"}, false},
        {"implicit commit of DDL", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "CREATE TABLE u (a INT)"}, false},
        {"turned on again", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "SET autocommit=1"}, false},
        {"turned on with ON", {"SET autocommit=0", "INSERT INTO t VALUES (1)", "SET @@autocommit = on"}, false},
        {"off but only reads", {"SET autocommit=0", "SELECT * FROM t"}, false},
        {"write before turning off", {"INSERT INTO t VALUES (1)", "SET autocommit=0"}, false},
        {"no SET at all", {"INSERT INTO t VALUES (1)"}, false},
        {"global scope leaves the session", {"SET GLOBAL autocommit=0", "INSERT INTO t VALUES (1)"}, false},
        {"global prefix", {"SET @@global.autocommit=0", "INSERT INTO t VALUES (1)"}, false},
        {"scope word holds for later assignments",
         {"SET GLOBAL max_connections = 10, autocommit = 0", "INSERT INTO t VALUES (1)"},
         false},
        {"user variable of a similar name", {"SET @my_autocommit=0", "INSERT INTO t VALUES (1)"}, false},
        {"user variable named autocommit", {"SET @autocommit=0", "INSERT INTO t VALUES (1)"}, false},
        {"text that only mentions it", {"SET @note = 'autocommit=0'", "INSERT INTO t VALUES (1)"}, false},
        {"an expression is not read", {"SET autocommit = 0 + 1", "INSERT INTO t VALUES (1)"}, false},
        {"DEFAULT is not read", {"SET autocommit = DEFAULT", "INSERT INTO t VALUES (1)"}, false},
        {"a longer first word", {"SET autocommit=0", "INSERTS"}, false},
        {"other variable", {"SET autocommit_x = 0", "INSERT INTO t VALUES (1)"}, false},
    };
    for (const auto &c : cases) EXPECT_EQ(autocommit_left_uncommitted(c.statements), c.left_uncommitted) << c.label;
}

TEST(MySqlWriteStatements, ByTheFirstWordTheServerReads) {
    for (const char *statement :
         {"INSERT INTO t VALUES (1)", "update t set a = 1", "DELETE FROM t", "REPLACE t VALUES (1)", "CALL p()",
          "LOAD DATA INFILE 'x' INTO TABLE t", "/*!INSERT INTO t VALUES (1)*/", "-- note\nINSERT INTO t VALUES (1)"})
        EXPECT_TRUE(writes_data(statement)) << statement;
    for (const char *statement : {"SELECT 'INSERT'", "SHOW TABLES", "WITH x AS (SELECT 1) SELECT * FROM x",
                                  "/* INSERT */ SELECT 1", "INSERTS", ""})
        EXPECT_FALSE(writes_data(statement)) << statement;
}

}  // namespace
}  // namespace morvex::db::mysql_common
