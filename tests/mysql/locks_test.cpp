// The lock views of the three MySQL-family kinds against the real MariaDB: a transaction waiting for
// another's row lock, listed by MariaDB's transaction statement and by MySQL's after its row-lock
// statement fails (MariaDB has no data_locks table); the fallback's error when both fail. TiDB's
// statements run on tables of the shape TiDB documents for TIDB_TRX and DATA_LOCK_WAITS, made in
// the test's database, with session ids beyond 2^53 read back whole (the mariadb client is the
// oracle). The three row mappings read rows of literal SELECTs, with the types MariaDB sends.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "db/mysql/locks.hpp"
#include "db/mysql_common/locks.hpp"
#include "db/tidb/locks.hpp"
#include "mysql/monitoring_fixture.hpp"
#include "platform/program_run.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MonitoringTest;

using LockMapper = records::LockInfo (*)(const Rows &, std::size_t);

TEST_F(MonitoringTest, LockRowsReadThePidWhateverItsSignednessAndFallBackPerField) {
    const std::string texts = "'trx1' AS lock_id, 'UPDATE t' AS query, 'u' AS user, 'RUNNING' AS state";
    const std::string lock = ", 'd' AS db, 't' AS relation, 'X' AS mode";
    const auto json = [](const std::string &pid, const std::string &locktype, const std::string &where,
                         const std::string &rest) {
        return R"({"pid":")" + pid + R"(","locktype":")" + locktype + R"(",)" + where + rest;
    };
    const std::string no_place = R"("database":"","relation":"","mode":"",)";
    const std::string place = R"("database":"d","relation":"t","mode":"X",)";
    const std::string as_sent =
        R"("granted":true,"query":"UPDATE t","user":"u","state":"RUNNING","duration_ms":3000.0})";
    const struct {
        const char *label;
        LockMapper mapper;
        std::string select;
        std::string json;
    } cases[] = {
        {"an unsigned pid, as MariaDB sends it", lock_info_from_row,
         "SELECT CAST(42 AS UNSIGNED) AS pid, " + texts + ", 3 AS duration_s", json("42", "trx1", no_place, as_sent)},
        {"a signed pid", lock_info_from_row, "SELECT -5 AS pid, " + texts + ", 3 AS duration_s",
         json("-5", "trx1", no_place, as_sent)},
        {"a pid beyond 32 bits, whole", lock_info_from_row,
         "SELECT CAST(4294967297 AS UNSIGNED) AS pid, " + texts + ", 3 AS duration_s",
         json("4294967297", "trx1", no_place, as_sent)},
        {"a pid one above the signed 32-bit range", lock_info_from_row,
         "SELECT CAST(2147483648 AS UNSIGNED) AS pid, " + texts + ", 3 AS duration_s",
         json("2147483648", "trx1", no_place, as_sent)},
        {"a pid beyond a double's integers", lock_info_from_row,
         "SELECT CAST(9007199254740993 AS UNSIGNED) AS pid, " + texts + ", 3 AS duration_s",
         json("9007199254740993", "trx1", no_place, as_sent)},
        {"the largest unsigned pid", lock_info_from_row,
         "SELECT CAST(18446744073709551615 AS UNSIGNED) AS pid, " + texts + ", 3 AS duration_s",
         json("18446744073709551615", "trx1", no_place, as_sent)},
        {"the smallest signed pid", lock_info_from_row,
         "SELECT CAST(-9223372036854775808 AS SIGNED) AS pid, " + texts + ", 3 AS duration_s",
         json("-9223372036854775808", "trx1", no_place, as_sent)},
        {"an unsigned duration", lock_info_from_row,
         "SELECT 1 AS pid, " + texts + ", CAST(3 AS UNSIGNED) AS duration_s", json("1", "trx1", no_place, as_sent)},
        {"NULLs", lock_info_from_row,
         "SELECT NULL AS pid, NULL AS lock_id, NULL AS query, NULL AS user, NULL AS state, NULL AS duration_s",
         json("", "InnoDB", no_place, R"("granted":true,"query":"","user":"","state":"","duration_ms":null})")},
        {"other types", lock_info_from_row,
         "SELECT '42' AS pid, X'31' AS lock_id, 7 AS query, CAST('u' AS BINARY) AS user, 1.5 AS state, "
         "'3' AS duration_s",
         json("", "InnoDB", no_place, R"("granted":true,"query":"","user":"","state":"","duration_ms":null})")},
        {"no columns of its own, others ignored", lock_info_from_row,
         "SELECT 'd' AS db, 't' AS relation, 'X' AS mode, 0 AS granted, 1 AS PID",
         json("", "InnoDB", no_place, R"("granted":true,"query":"","user":"","state":"","duration_ms":null})")},

        {"a granted row lock", mysql::lock_info_from_data_lock_row,
         "SELECT CAST(42 AS UNSIGNED) AS pid, " + texts + lock + ", 1 AS granted, 3 AS duration_s",
         json("42", "trx1", place, as_sent)},
        {"a waiting row lock", mysql::lock_info_from_data_lock_row,
         "SELECT CAST(42 AS UNSIGNED) AS pid, " + texts + lock + ", 0 AS granted, 3 AS duration_s",
         json("42", "trx1", place,
              R"("granted":false,"query":"UPDATE t","user":"u","state":"RUNNING","duration_ms":3000.0})")},
        {"an unsigned granted flag", mysql::lock_info_from_data_lock_row,
         "SELECT 42 AS pid, " + texts + lock + ", CAST(1 AS UNSIGNED) AS granted, 3 AS duration_s",
         json("42", "trx1", place, as_sent)},
        {"a transaction without row locks", mysql::lock_info_from_data_lock_row,
         "SELECT 42 AS pid, " + texts +
             ", NULL AS db, NULL AS relation, NULL AS mode, NULL AS granted, "
             "3 AS duration_s",
         json("42", "trx1", no_place,
              R"("granted":false,"query":"UPDATE t","user":"u","state":"RUNNING","duration_ms":3000.0})")},
        {"a granted flag as text", mysql::lock_info_from_data_lock_row,
         "SELECT 42 AS pid, " + texts + lock + ", '1' AS granted, 3 AS duration_s",
         json("42", "trx1", place,
              R"("granted":false,"query":"UPDATE t","user":"u","state":"RUNNING","duration_ms":3000.0})")},

        {"a TiDB session id beyond a double's integers", tidb::tidb_lock_info_from_row,
         "SELECT CAST(8306449708033769879 AS UNSIGNED) AS pid, " + texts + lock + ", 1 AS granted, 3 AS duration_s",
         json("8306449708033769879", "trx1", place, as_sent)},
        {"a TiDB row of NULLs", tidb::tidb_lock_info_from_row,
         "SELECT NULL AS pid, NULL AS lock_id, NULL AS db, NULL AS relation, NULL AS mode, NULL AS granted, "
         "NULL AS query, NULL AS user, NULL AS state, NULL AS duration_s",
         json("", "TiDB", no_place, R"("granted":false,"query":"","user":"","state":"","duration_ms":null})")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto rows = rows_of(c.select);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(records::to_json_text(c.mapper(rows, 0)), c.json);
    }
}

struct Kind {
    const char *label;
    records::DbType type;
};
// TiDB has no INNODB_TRX: its statements are run below on tables of its own shape.
constexpr Kind kinds[] = {{"MariaDB", records::DbType::MariaDb},
                          {"MySQL, through its fallback", records::DbType::MySql}};

TEST_F(MonitoringTest, LocksListATransactionWaitingForAnotherOnesRow) {
    prepare("CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
    prepare("INSERT INTO t VALUES (1, 0)");
    auto &holder = open_session(database_);
    ASSERT_TRUE(holder.connection.execute("START TRANSACTION"));
    ASSERT_TRUE(holder.connection.execute("UPDATE t SET v = 1 WHERE id = 1"));
    // The server answers a statement before it clears the session's statement text, which the
    // transaction list shows: the holder is idle once its session shows none.
    const auto holder_statement = "SELECT COALESCE(INFO, '') FROM information_schema.PROCESSLIST WHERE ID = " +
                                  holder.id;
    for (int i = 0; i < 400 && !value(holder_statement).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(value(holder_statement), "");
    auto &waiter = open_session(database_);
    // Longer than the test may wait to see it waiting; its session is ended at the end anyway.
    ASSERT_TRUE(waiter.connection.execute("SET SESSION innodb_lock_wait_timeout = 300"));
    const std::string waiting_statement = "UPDATE t SET v = 2 WHERE id = 1";
    start(waiter, waiting_statement);
    const auto trx_of = [&](const std::string &id, const char *column) {
        return value(fmt::format("SELECT CAST({} AS CHAR) FROM information_schema.INNODB_TRX WHERE "
                                 "trx_mysql_thread_id = {}",
                                 column, id));
    };
    // InnoDB answers INNODB_TRX from a copy it refreshes only once nobody has read it for 0.1 s:
    // reading it more often (this test, or the same test run beside it) keeps the old copy for as
    // long as the reads go on. So the reads here are spaced wider than that.
    for (int i = 0; i < 400 && trx_of(waiter.id, "trx_state") != "LOCK WAIT"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(trx_of(waiter.id, "trx_state"), "LOCK WAIT");

    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.label);
        const auto driver = this->driver(kind.type);
        auto locks = run(driver->get_locks());
        ASSERT_TRUE(locks) << locks.error().message;
        // Oldest transaction first: the ages never grow down the list (other tests' transactions
        // may be listed as well).
        for (std::size_t at = 1; at < locks->size(); ++at)
            EXPECT_GE((*locks)[at - 1].duration_ms.value_or(0), (*locks)[at].duration_ms.value_or(0)) << at;

        const struct {
            const OwnSession &session;
            std::string query;
            const char *state;
        } expected[] = {{holder, "", "RUNNING"}, {waiter, waiting_statement, "LOCK WAIT"}};
        for (const auto &e : expected) {
            std::vector<records::LockInfo> found;
            for (const auto &lock : *locks)
                if (lock.pid == e.session.id) found.push_back(lock);
            ASSERT_EQ(found.size(), 1u) << "one row per transaction";
            auto lock = found.front();
            ASSERT_TRUE(lock.duration_ms.has_value());
            EXPECT_EQ(static_cast<long long>(*lock.duration_ms) % 1000, 0) << "whole seconds";
            lock.duration_ms = 0;
            records::LockInfo want;
            want.pid = e.session.id;
            want.locktype = trx_of(e.session.id, "trx_id");
            want.granted = true;
            want.query = e.query;
            want.user = server_.user;
            want.state = e.state;
            want.duration_ms = 0;
            EXPECT_EQ(records::to_json_text(lock), records::to_json_text(want));
        }
    }

    ASSERT_TRUE(holder.connection.execute("ROLLBACK"));
    EXPECT_EQ(outcome(waiter), "finished");
}

TEST_F(MonitoringTest, WhenTheTransactionListIsRefusedItsErrorIsTheAnswer) {
    // Reading INNODB_TRX takes the PROCESS privilege: a login without it has MySQL's row-lock
    // statement refused first (no data_locks table here), then the fallback.
    const auto login = make_login("noprocess", "SELECT");
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.label);
        auto refused = run(driver_as(kind.type, login).get_locks());
        EXPECT_EQ(refused ? "succeeded" : refused.error().message,
                  "error returned from database: 1227 (42000): Access denied; you need (at least one of) the "
                  "PROCESS privilege(s) for this operation");
    }
}

// TiDB's two tables as its documentation describes them (DESC TIDB_TRX, DESC DATA_LOCK_WAITS).
constexpr const char *tidb_trx_table =
    "CREATE TABLE TIDB_TRX (ID BIGINT(21) UNSIGNED NOT NULL PRIMARY KEY, START_TIME TIMESTAMP(6) NULL, "
    "CURRENT_SQL_DIGEST VARCHAR(64), CURRENT_SQL_DIGEST_TEXT TEXT, STATE ENUM('Idle', 'Running', 'LockWaiting', "
    "'Committing', 'RollingBack'), WAITING_START_TIME TIMESTAMP(6) NULL, MEM_BUFFER_KEYS BIGINT(64), "
    "MEM_BUFFER_BYTES BIGINT(64), SESSION_ID BIGINT(21) UNSIGNED, USER VARCHAR(16), DB VARCHAR(64), "
    "ALL_SQL_DIGESTS TEXT, RELATED_TABLE_IDS TEXT)";
constexpr const char *data_lock_waits_table =
    "CREATE TABLE DATA_LOCK_WAITS (`KEY` TEXT NOT NULL, KEY_INFO TEXT, TRX_ID BIGINT(21) UNSIGNED NOT NULL, "
    "CURRENT_HOLDING_TRX_ID BIGINT(21) UNSIGNED NOT NULL, SQL_DIGEST VARCHAR(64), SQL_DIGEST_TEXT TEXT)";

class TidbLocksTest : public MonitoringTest {
protected:
    void SetUp() override {
        MonitoringTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare(tidb_trx_table);
        prepare(data_lock_waits_table);
        // A transaction holding a row of test.t that two others wait for, each started so many
        // seconds ago; a wait whose transactions run on another TiDB node, its key undecodable.
        prepare("INSERT INTO TIDB_TRX (ID, START_TIME, CURRENT_SQL_DIGEST_TEXT, STATE, SESSION_ID, USER, DB) VALUES "
                "(426790590082449409, NOW(6) - INTERVAL 300 SECOND, NULL, 'Idle', 8306449708033769879, 'root', "
                "'test'), (426790594290122753, NOW(6) - INTERVAL 100 SECOND, '" +
                waiting_update +
                "', 'LockWaiting', 5857102839209263511, 'app', 'shop'), (426790600000000001, NOW(6) - INTERVAL 200 "
                "SECOND, 'select ?', 'Running', 9007199254740993, 'u', NULL)");
        const std::string key_info = R"({"db_id":1,"db_name":"test","table_id":53,"table_name":"t",)"
                                     R"("handle_type":"int","handle_value":"1"})";
        prepare("INSERT INTO DATA_LOCK_WAITS VALUES ('7480000000000000355F728000000000000001', '" + key_info +
                "', 426790594290122753, 426790590082449409, 'digest', '" + waiting_update +
                "'), ('7480000000000000355F728000000000000001', '" + key_info +
                "', 426790600000000001, 426790590082449409, NULL, NULL), ('7480', 'not json', 426790700000000001, "
                "426790700000000002, NULL, NULL)");
    }

    // The rows a statement of the TiDB driver reads, the tables taken from the test's database.
    std::vector<records::LockInfo> tidb_rows(std::string sql) {
        const std::string schema = "information_schema.";
        for (auto at = sql.find(schema); at != std::string::npos; at = sql.find(schema, at))
            sql.replace(at, schema.size(), quote_mysql_ident(database_) + ".");
        const auto rows = rows_of(sql);
        std::vector<records::LockInfo> locks;
        for (std::size_t row = 0; row < rows.size(); ++row) locks.push_back(tidb::tidb_lock_info_from_row(rows, row));
        return locks;
    }

    // The lock's JSON with its age to the nearest hundred seconds, as the rows were made (the
    // server counts whole seconds from a start with a fraction: 300 seconds ago reads 299 or 300).
    static std::string aged(records::LockInfo lock) {
        if (lock.duration_ms) lock.duration_ms = std::round(*lock.duration_ms / 100'000.0) * 100'000.0;
        return records::to_json_text(lock);
    }

    inline static const std::string waiting_update = "update `t` set `v` = `v` + ? where `id` = ?";
};

std::string tidb_lock(const char *pid, const char *lock_id, const char *db, const char *relation, bool granted,
                      const std::string &query, const char *user, const char *state, const char *age_s) {
    return fmt::format(R"({{"pid":"{}","locktype":"{}","database":"{}","relation":"{}","mode":"","granted":{},)"
                       R"("query":"{}","user":"{}","state":"{}","duration_ms":{}}})",
                       pid, lock_id, db, relation, granted, query, user, state, age_s);
}

TEST_F(TidbLocksTest, TransactionsAndLockWaitsKeepTheirSessionIdsWhole) {
    const auto locks = tidb_rows(tidb::tidb_locks_query());
    std::vector<std::string> listed;
    for (const auto &lock : locks) listed.push_back(aged(lock));
    // The waiters first, the oldest first and a transaction of another node last; then the holders.
    const std::vector<std::string> waiting = {
        tidb_lock("9007199254740993", "426790600000000001", "test", "t", false, "select ?", "u", "Running", "200000.0"),
        tidb_lock("5857102839209263511", "426790594290122753", "test", "t", false, waiting_update, "app", "LockWaiting",
                  "100000.0"),
        tidb_lock("", "426790700000000001", "", "", false, "", "", "", "null")};
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 3), waiting);
    // The holder's own row and its row on the key both are 300 seconds old: either may come first.
    std::vector<std::string> oldest(listed.begin() + 3, listed.begin() + 5);
    std::sort(oldest.begin(), oldest.end());
    EXPECT_EQ(oldest, (std::vector<std::string>{tidb_lock("8306449708033769879", "426790590082449409", "test", "", true,
                                                          "", "root", "Idle", "300000.0"),
                                                tidb_lock("8306449708033769879", "426790590082449409", "test", "t",
                                                          true, "", "root", "Idle", "300000.0")}))
        << "one row on the key, however many wait for it";
    EXPECT_EQ(std::vector<std::string>(listed.begin() + 5, listed.end()),
              (std::vector<std::string>{tidb_lock("9007199254740993", "426790600000000001", "", "", true, "select ?",
                                                  "u", "Running", "200000.0"),
                                        tidb_lock("5857102839209263511", "426790594290122753", "shop", "", true,
                                                  waiting_update, "app", "LockWaiting", "100000.0"),
                                        tidb_lock("", "426790700000000002", "", "", true, "", "", "", "null")}));
    for (const auto &lock : locks)
        if (lock.duration_ms) {
            EXPECT_EQ(std::fmod(*lock.duration_ms, 1000.0), 0.0) << "whole seconds";
        }

    // The session ids as the mariadb client prints them from the same table.
    const auto client = morvex::testing::run_program(
        {"mariadb", "--protocol=TCP", "-h", server_.host, "-P", std::to_string(server_.port), "-u", server_.user, "-N",
         "-B", "-e", "SELECT SESSION_ID FROM " + quote_mysql_ident(database_) + ".TIDB_TRX ORDER BY ID"},
        {{"MYSQL_PWD", server_.password}});
    ASSERT_EQ(client.exit_status, 0) << client.output;
    EXPECT_EQ(client.output, "8306449708033769879\n5857102839209263511\n9007199254740993\n");
}

TEST_F(TidbLocksTest, WithoutTheLockWaitsTheTransactionsAloneAreListed) {
    std::vector<std::string> listed;
    for (const auto &lock : tidb_rows(tidb::tidb_transactions_query())) listed.push_back(aged(lock));
    EXPECT_EQ(listed, (std::vector<std::string>{tidb_lock("8306449708033769879", "426790590082449409", "test", "", true,
                                                          "", "root", "Idle", "300000.0"),
                                                tidb_lock("9007199254740993", "426790600000000001", "", "", true,
                                                          "select ?", "u", "Running", "200000.0"),
                                                tidb_lock("5857102839209263511", "426790594290122753", "shop", "", true,
                                                          waiting_update, "app", "LockWaiting", "100000.0")}));
}

TEST_F(MonitoringTest, TidbAsksForItsOwnTablesAndAnswersTheSecondStatementsError) {
    // MariaDB has neither table: the lock waits fail, then the transactions alone.
    auto refused = run(driver(records::DbType::TiDb)->get_locks());
    EXPECT_EQ(refused ? "succeeded" : refused.error().message,
              "error returned from database: 1109 (42S02): Unknown table 'TIDB_TRX' in information_schema");
    for (const auto &sql : {tidb::tidb_locks_query(), tidb::tidb_transactions_query()})
        EXPECT_EQ(sql.find("INNODB"), std::string::npos) << sql;
}

}  // namespace
}  // namespace morvex::db::mysql_common
