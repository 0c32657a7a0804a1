// The configuration view against the real MariaDB: every variable of SHOW VARIABLES in the server's
// order with its category, rows of unexpected shape still listed, and the category rules on the
// names that sit at their edges.
#include <string>
#include <vector>

#include "db/mysql_common/config.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MysqlServerTest;

// The match is anchored at the start of the name and respects letter case: `general_log` contains
// `log` and `INNODB_X` differs only in case, yet both fall back to `General`.
TEST(SettingCategory, FirstMatchingPrefixOfTheName) {
    struct Case {
        const char *name;
        const char *category;
    };
    // Neighbouring rows show where a prefix ends. `innodb` lacks the underscore and stays
    // `General`, while `performance_schema` and `relay_log` match as complete names. `tmp_` is
    // enough by itself but `tmp` is not. `wait_timeout` has a rule, whereas `connect_timeout`
    // shares only its ending and has none.
    const std::vector<Case> cases = {
        {"innodb_buffer_pool_size", "InnoDB"},
        {"innodb", "General"},
        {"INNODB_X", "General"},
        {"performance_schema", "Performance Schema"},
        {"performance_schema_digests_size", "Performance Schema"},
        {"performance_schem", "General"},
        {"ssl_ca", "SSL / TLS"},
        {"tls_version", "SSL / TLS"},
        {"have_ssl", "General"},
        {"log_error", "Logging"},
        {"binlog_format", "Logging"},
        {"relay_log", "Logging"},
        {"relay_log_index", "Logging"},
        {"general_log", "General"},
        {"slow_query_log", "General"},
        {"max_connections", "Limits & Timeouts"},
        {"net_read_timeout", "Limits & Timeouts"},
        {"wait_timeout", "Limits & Timeouts"},
        {"connect_timeout", "General"},
        {"interactive_timeout", "General"},
        {"character_set_server", "Character Sets"},
        {"character_sets_dir", "Character Sets"},
        {"collation_server", "Character Sets"},
        {"slave_parallel_workers", "Replication"},
        {"replica_parallel_workers", "Replication"},
        {"gtid_mode", "Replication"},
        {"server_id", "General"},
        {"optimizer_switch", "Optimizer"},
        {"sort_buffer_size", "Optimizer"},
        {"join_buffer_size", "Optimizer"},
        {"tmp_table_size", "Optimizer"},
        {"tmp_", "Optimizer"},
        {"tmp", "General"},
        {"", "General"},
        // The earlier rule wins where two could match.
        {"innodb_max_dirty_pages_pct", "InnoDB"},
        {"max_binlog_size", "Limits & Timeouts"},
        {"log_slave_updates", "Logging"},
    };
    // The quotes around the name keep the empty one visible in a failure message.
    for (const auto &c : cases) EXPECT_EQ(mysql_setting_category(c.name), c.category) << '"' << c.name << '"';
}

// Takes the server's own `SHOW VARIABLES` as the reference and compares the driver's list with it
// row by row, so a missing, extra or reordered variable fails.
TEST_F(MysqlServerTest, ServerConfigListsEveryVariableInTheServersOrder) {
    auto names = admin_->query("SHOW VARIABLES");
    ASSERT_TRUE(names) << names.error().message;
    // Guards against a nearly empty reference, with which the loop below would pass while checking
    // almost nothing.
    ASSERT_GT(names->size(), 100u);

    // Both driver kinds talk to the same server, so they must give the same names in the same
    // order.
    for (const auto kind : {records::DbType::MariaDb, records::DbType::TiDb}) {
        auto settings = run(driver(kind)->get_server_config());
        ASSERT_TRUE(settings) << settings.error().message;
        // Must stop the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(settings->size(), names->size());
        for (std::size_t at = 0; at < settings->size(); ++at) {
            const auto &setting = (*settings)[at];
            // Stops at the first differing name, since one shifted row would make the following
            // ones fail as well.
            ASSERT_EQ(setting.name, names->text(at, 0).value()) << "row " << at;
            EXPECT_EQ(setting.category, mysql_setting_category(setting.name));
            EXPECT_EQ(setting.unit, std::nullopt) << setting.name;
            EXPECT_EQ(setting.description, "");
            EXPECT_EQ(setting.context, "dynamic");
            EXPECT_EQ(setting.source, "");
            EXPECT_FALSE(setting.pending_restart);
            // Only the character set variables the connection's utf8mb4 request sets are its own.
            EXPECT_EQ(setting.set_by_program,
                      setting.name == "character_set_client" || setting.name == "character_set_connection" ||
                          setting.name == "character_set_results" || setting.name == "collation_connection")
                << setting.name;
        }
        // Returns a copy, and a default `ServerSetting` when the name is absent, so a missing
        // variable shows up as a failed comparison with a blank.
        const auto find = [&](const std::string &name) {
            for (const auto &setting : *settings)
                if (setting.name == name) return setting;
            return records::ServerSetting{};
        };
        // Read back through a separate `SELECT`, so the value is checked against the server and
        // not against the same listing.
        EXPECT_EQ(find("innodb_buffer_pool_size").setting, value("SELECT @@innodb_buffer_pool_size"));
        EXPECT_EQ(find("innodb_buffer_pool_size").category, "InnoDB");
        EXPECT_EQ(find("max_connections").setting, value("SELECT @@max_connections"));
        EXPECT_EQ(find("max_connections").category, "Limits & Timeouts");
        // Compared with a literal because `SHOW VARIABLES` prints switches as `ON` or `OFF`, while
        // selecting the variable gives 1 or 0. It relies on the test server running with the
        // performance schema off.
        EXPECT_EQ(find("performance_schema").setting, "OFF");
        EXPECT_EQ(find("character_set_server").category, "Character Sets");
        EXPECT_EQ(find("character_set_client").setting, "utf8mb4");
    }
}

// Each query yields one row shaped like a line of `SHOW VARIABLES` with something off, and the
// conversion must still return a setting instead of failing.
TEST_F(MysqlServerTest, SettingRowsThatCannotBeReadGiveEmptyTexts) {
    struct Case {
        const char *select;  // the row, columns by position whatever their names
        const char *name;
        const char *setting;
        const char *category;
    };
    // Only text cells are read: NULL, a binary string, the number 28800 and a column that is not
    // there each give an empty text. The two cells are independent, so `log_error` keeps its
    // category without a value. The category follows the name as read: the binary `innodb_x`
    // becomes an empty name and lands in `General`, not `InnoDB`.
    const std::vector<Case> cases = {
        {"SELECT 'sort_buffer_size' AS a, '262144' AS b", "sort_buffer_size", "262144", "Optimizer"},
        {"SELECT 'tmp_table_size' AS Variable_name, NULL AS Value", "tmp_table_size", "", "Optimizer"},
        {"SELECT 'wait_timeout', CAST('28800' AS BINARY)", "wait_timeout", "", "Limits & Timeouts"},
        {"SELECT 'log_error', 28800", "log_error", "", "Logging"},
        {"SELECT NULL, 'x'", "", "x", "General"},
        {"SELECT CAST('innodb_x' AS BINARY), 'x'", "", "x", "General"},
        {"SELECT 'ssl_ca'", "ssl_ca", "", "SSL / TLS"},
    };
    for (const auto &c : cases) {
        auto rows = admin_->query(c.select);
        ASSERT_TRUE(rows) << c.select << ": " << rows.error().message;
        const auto setting = server_setting_from_row(*rows, 0);
        EXPECT_EQ(setting.name, c.name) << c.select;
        EXPECT_EQ(setting.setting, c.setting) << c.select;
        EXPECT_EQ(setting.category, c.category) << c.select;
        // The context stays the same even when name or value could not be read.
        EXPECT_EQ(setting.context, "dynamic") << c.select;
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
