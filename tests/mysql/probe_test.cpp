// The connection probe and the role operations of the three kinds of MySQL-family driver against
// the real MariaDB: the probe through the test_connection path and on a driver whose pool is gone,
// and the fixed role answers, which name MySQL on every kind.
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
        for (const auto &changed : {run(on->create_role(create)), run(on->drop_role("reader")),
                                    run(on->alter_role(alter))}) {
            ASSERT_FALSE(changed.ok());
            EXPECT_EQ(changed.message(), refusal);
        }
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
