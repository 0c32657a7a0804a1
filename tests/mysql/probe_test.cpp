// The connection probe and the fixed answers of the three kinds of MySQL-family driver against the
// real MariaDB: the probe through the test_connection path and on a driver whose pool is gone, the
// role answers, which name MySQL on every kind, and TiDB's empty lists of functions and triggers.
#include <gtest/gtest.h>

#include <string>

#include "db/connection_pool.hpp"
#include "db/mysql_common/driver.hpp"
#include "db/pool_manager.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::DbType;

constexpr DbType kinds[] = {DbType::MySql, DbType::MariaDb, DbType::TiDb};

class ProbeTest : public testing::MysqlServerTest {};

TEST_F(ProbeTest, EachKindAnswersTheProbeAndAClosedPoolIsItsFailure) {
    PoolManager manager;
    for (DbType kind : kinds) {
        SCOPED_TRACE(records::wire_text(kind));
        const auto probed = run(manager.test_connection(config(kind)));
        ASSERT_TRUE(probed.ok()) << probed.message();
        EXPECT_TRUE(*probed);

        auto on = driver(kind);
        run(dynamic_cast<MySqlFamilyDriver &>(*on).pool().close());
        const auto closed = run(on->test_connection());
        ASSERT_FALSE(closed.ok());
        EXPECT_EQ(closed.message(), pool_closed_message);
    }
}

TEST_F(ProbeTest, RolesAreAnEmptyListAndEveryChangeFailsNamingMysql) {
    const std::string refusal = "Role management not yet implemented for MySQL";
    records::CreateRoleRequest create;
    create.name = "reader";
    create.can_login = true;
    records::AlterRoleRequest alter;
    alter.name = "reader";
    alter.password = "secret";
    for (DbType kind : kinds) {
        SCOPED_TRACE(records::wire_text(kind));
        auto on = driver(kind);
        // Nothing is sent: the answers come from a driver whose pool is closed as well.
        run(dynamic_cast<MySqlFamilyDriver &>(*on).pool().close());
        const auto roles = run(on->list_roles());
        ASSERT_TRUE(roles.ok()) << roles.message();
        EXPECT_TRUE(roles->empty());
        for (const auto &changed :
             {run(on->create_role(create)), run(on->drop_role("reader")), run(on->alter_role(alter))}) {
            ASSERT_FALSE(changed.ok());
            EXPECT_EQ(changed.message(), refusal);
        }
    }
}

TEST_F(ProbeTest, TidbListsNoFunctionsOrTriggersWithoutAskingTheServer) {
    prepare("CREATE FUNCTION one() RETURNS int DETERMINISTIC RETURN 1");
    prepare("CREATE TABLE t (id int)");
    prepare("CREATE TRIGGER t_insert BEFORE INSERT ON t FOR EACH ROW SET NEW.id = NEW.id");
    auto on = driver(DbType::TiDb);
    run(dynamic_cast<MySqlFamilyDriver &>(*on).pool().close());
    const auto functions = run(on->list_functions(database_, database_));
    ASSERT_TRUE(functions.ok()) << functions.message();
    EXPECT_TRUE(functions->empty());
    const auto triggers = run(on->list_triggers(database_, database_, "t"));
    ASSERT_TRUE(triggers.ok()) << triggers.message();
    EXPECT_TRUE(triggers->empty());
}

}  // namespace
}  // namespace morvex::db::mysql_common
