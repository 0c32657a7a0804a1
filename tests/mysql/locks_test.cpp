// The lock views of the three MySQL-family kinds against the real MariaDB: a transaction waiting for
// another's row lock, listed by MariaDB's transaction statement, by MySQL's after its row-lock
// statement fails (MariaDB has no data_locks table), and by TiDB's own; the fallback's error when
// both fail. The three row mappings read rows of literal SELECTs, with the types MariaDB sends.
#include <string>
#include <vector>

#include "db/mysql/locks.hpp"
#include "db/mysql_common/locks.hpp"
#include "db/tidb/locks.hpp"
#include "mysql/monitoring_fixture.hpp"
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
        return R"({"pid":)" + pid + R"(,"locktype":")" + locktype + R"(",)" + where + rest;
    };
    const std::string no_place = R"("database":"","relation":"","mode":"",)";
    const std::string place = R"("database":"d","relation":"t","mode":"X",)";
    const std::string as_sent = R"("granted":true,"query":"UPDATE t","user":"u","state":"RUNNING","duration_ms":3000.0})";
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
        {"the low 32 bits of a larger pid", lock_info_from_row,
         "SELECT CAST(4294967297 AS UNSIGNED) AS pid, " + texts + ", 3 AS duration_s",
         json("1", "trx1", no_place, as_sent)},
        {"a pid one above the signed 32-bit range", lock_info_from_row,
         "SELECT CAST(2147483648 AS UNSIGNED) AS pid, " + texts + ", 3 AS duration_s",
         json("-2147483648", "trx1", no_place, as_sent)},
        {"the largest unsigned pid", lock_info_from_row,
         "SELECT CAST(18446744073709551615 AS UNSIGNED) AS pid, " + texts + ", 3 AS duration_s",
         json("-1", "trx1", no_place, as_sent)},
        {"an unsigned duration", lock_info_from_row,
         "SELECT 1 AS pid, " + texts + ", CAST(3 AS UNSIGNED) AS duration_s", json("1", "trx1", no_place, as_sent)},
        {"NULLs", lock_info_from_row,
         "SELECT NULL AS pid, NULL AS lock_id, NULL AS query, NULL AS user, NULL AS state, NULL AS duration_s",
         json("0", "InnoDB", no_place, R"("granted":true,"query":"","user":"","state":"","duration_ms":null})")},
        {"other types", lock_info_from_row,
         "SELECT '42' AS pid, X'31' AS lock_id, 7 AS query, CAST('u' AS BINARY) AS user, 1.5 AS state, "
         "'3' AS duration_s",
         json("0", "InnoDB", no_place, R"("granted":true,"query":"","user":"","state":"","duration_ms":null})")},
        {"no columns of its own, others ignored", lock_info_from_row,
         "SELECT 'd' AS db, 't' AS relation, 'X' AS mode, 0 AS granted, 1 AS PID",
         json("0", "InnoDB", no_place, R"("granted":true,"query":"","user":"","state":"","duration_ms":null})")},

        {"a granted row lock", mysql::lock_info_from_data_lock_row,
         "SELECT CAST(42 AS UNSIGNED) AS pid, " + texts + lock + ", 1 AS granted, 3 AS duration_s",
         json("42", "trx1", place, as_sent)},
        {"a waiting row lock", mysql::lock_info_from_data_lock_row,
         "SELECT CAST(42 AS UNSIGNED) AS pid, " + texts + lock + ", 0 AS granted, 3 AS duration_s",
         json("42", "trx1", place, R"("granted":false,"query":"UPDATE t","user":"u","state":"RUNNING","duration_ms":3000.0})")},
        {"an unsigned granted flag", mysql::lock_info_from_data_lock_row,
         "SELECT 42 AS pid, " + texts + lock + ", CAST(1 AS UNSIGNED) AS granted, 3 AS duration_s",
         json("42", "trx1", place, as_sent)},
        {"a transaction without row locks", mysql::lock_info_from_data_lock_row,
         "SELECT 42 AS pid, " + texts + ", NULL AS db, NULL AS relation, NULL AS mode, NULL AS granted, "
         "3 AS duration_s",
         json("42", "trx1", no_place, R"("granted":false,"query":"UPDATE t","user":"u","state":"RUNNING","duration_ms":3000.0})")},
        {"a granted flag as text", mysql::lock_info_from_data_lock_row,
         "SELECT 42 AS pid, " + texts + lock + ", '1' AS granted, 3 AS duration_s",
         json("42", "trx1", place, R"("granted":false,"query":"UPDATE t","user":"u","state":"RUNNING","duration_ms":3000.0})")},

        {"a TiDB transaction", tidb::tidb_lock_info_from_row,
         "SELECT CAST(42 AS UNSIGNED) AS pid, 'trx1' AS lock_id, 'UPDATE t' AS query, 'RUNNING' AS state, "
         "3 AS duration_s",
         json("42", "trx1", no_place, R"("granted":true,"query":"UPDATE t","user":"","state":"RUNNING","duration_ms":3000.0})")},
        {"a TiDB row with a user and NULLs", tidb::tidb_lock_info_from_row,
         "SELECT NULL AS pid, NULL AS lock_id, 'q' AS query, 'u' AS user, 'RUNNING' AS state, NULL AS duration_s, "
         "0 AS granted",
         json("0", "TiDB", no_place, R"("granted":true,"query":"q","user":"","state":"RUNNING","duration_ms":null})")},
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
    bool names_users;
};
constexpr Kind kinds[] = {{"MariaDB", records::DbType::MariaDb, true},
                          {"MySQL, through its fallback", records::DbType::MySql, true},
                          {"TiDB", records::DbType::TiDb, false}};

TEST_F(MonitoringTest, LocksListATransactionWaitingForAnotherOnesRow) {
    prepare("CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
    prepare("INSERT INTO t VALUES (1, 0)");
    auto &holder = open_session(database_);
    ASSERT_TRUE(holder.connection.execute("START TRANSACTION"));
    ASSERT_TRUE(holder.connection.execute("UPDATE t SET v = 1 WHERE id = 1"));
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
                if (std::to_string(lock.pid) == e.session.id) found.push_back(lock);
            ASSERT_EQ(found.size(), 1u) << "one row per transaction";
            auto lock = found.front();
            ASSERT_TRUE(lock.duration_ms.has_value());
            EXPECT_EQ(static_cast<long long>(*lock.duration_ms) % 1000, 0) << "whole seconds";
            lock.duration_ms = 0;
            records::LockInfo want;
            want.pid = std::stoi(e.session.id);
            want.locktype = trx_of(e.session.id, "trx_id");
            want.granted = true;
            want.query = e.query;
            want.user = kind.names_users ? server_.user : "";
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

}  // namespace
}  // namespace morvex::db::mysql_common
