// The three MySQL-family kinds through the table of driver kinds against the real MariaDB: each
// connects, and a refused login or a missing database fails the connect with the server's words and
// without the password.
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MysqlServerTest;

constexpr records::DbType family_kinds[] = {records::DbType::MySql, records::DbType::MariaDb, records::DbType::TiDb};

TEST_F(MysqlServerTest, EachKindConnectsAndRefusalsKeepTheServersWords) {
    for (const auto kind : family_kinds) {
        SCOPED_TRACE(records::wire_text(kind));
        EXPECT_NE(driver(kind), nullptr);

        auto wrong_password = config(kind);
        wrong_password.password = "not-the-password-41";
        auto refused = run(default_driver_factory()(wrong_password));
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message.starts_with("error returned from database: 1045 (28000): Access denied for "
                                                        "user '" +
                                                        server_.user + "'@"))
            << refused.error().message;
        EXPECT_EQ(refused.error().message.find("not-the-password-41"), std::string::npos);

        auto missing = run(default_driver_factory()(config(kind, database_ + "_missing")));
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message,
                  "error returned from database: 1049 (42000): Unknown database '" + database_ + "_missing'");
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
