// A table page whose filter calls a function that writes (an InnoDB row, a MyISAM row, a sequence
// step), or any page of a view whose select list does, leaves nothing behind: the page and its count
// run in a read-only transaction that is rolled back, and the page answers the server's refusal
// (which stops the MyISAM write too); TiDB's plain transaction is rolled back as well.
// Checked against the MariaDB test server with the mariadb client's counts as the oracle.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "mysql/mariadb_client.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

class PageFilterWritesTest : public testing::MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(10))");
        prepare("INSERT INTO items VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e')");
        prepare("CREATE TABLE log (n INT)");
        prepare("CREATE TABLE mlog (n INT) ENGINE=MyISAM");
        prepare("CREATE SEQUENCE sq");
        prepare("CREATE FUNCTION fw(x INT) RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO log VALUES (x); "
                "RETURN x; END");
        prepare("CREATE FUNCTION fwm(x INT) RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO mlog VALUES (x); "
                "RETURN x; END");
        prepare("CREATE VIEW writes_innodb AS SELECT id, name, fw(id) AS x FROM items");
        prepare("CREATE VIEW writes_myisam AS SELECT id, name, fwm(id) AS x FROM items");
        prepare("CREATE VIEW steps_sequence AS SELECT id, name, NEXTVAL(sq) AS x FROM items");
    }

    // What the filters could have written, read by the mariadb client.
    std::string written() {
        return testing::mariadb_output(server_, database_,
                                       "SELECT (SELECT COUNT(*) FROM log), (SELECT COUNT(*) FROM mlog), "
                                       "(SELECT NEXT_NOT_CACHED_VALUE FROM sq)");
    }
};

TEST_F(PageFilterWritesTest, AFilterThatWritesIsRefusedAndLeavesNothingBehind) {
    const std::string refused =
        "error returned from database: 1792 (25006): Cannot execute statement in a READ ONLY transaction";
    const std::string untouched = "0\t0\t1\n";
    ASSERT_EQ(written(), untouched);
    const struct {
        records::DbType kind;
        const char *filter;
        std::string expected;  // the page's error, or "ok"
    } cases[] = {
        {records::DbType::MariaDb, "fw(id) > 0", refused},
        {records::DbType::MariaDb, "fwm(id) > 0", refused},
        {records::DbType::MariaDb, "NEXTVAL(sq) > 0", refused},
        {records::DbType::MySql, "fw(id) > 0", refused},
        {records::DbType::MySql, "fwm(id) > 0", refused},
        // TiDB has no read-only transaction without its no-op functions: a plain one, rolled back.
        {records::DbType::TiDb, "fw(id) > 0", "ok"},
    };
    for (const auto &c : cases) {
        auto connected = driver(c.kind);
        for (const bool listed : {true, false}) {
            SCOPED_TRACE(fmt::format("{} {} listed={}", static_cast<int>(c.kind), c.filter, listed));
            auto page = listed ? run(connected->fetch_rows(database_, database_, "items", 0, 2, {}, c.filter))
                               : run(connected->fetch_rows_with_columns(
                                     database_, database_, "items",
                                     *run(connected->list_columns(database_, database_, "items")), 0, 2, {}, c.filter));
            EXPECT_EQ(page ? std::string("ok") : page.error().message, c.expected);
            EXPECT_EQ(written(), untouched);
        }
        // The session the refusal left behind pages again, outside any transaction.
        auto plain = run(connected->fetch_rows(database_, database_, "items", 0, 10, {}, "id > 2"));
        ASSERT_TRUE(plain) << plain.error().message;
        EXPECT_EQ(plain->total_rows, 3);
        EXPECT_EQ(plain->rows.size(), 3u);
    }
}

TEST_F(PageFilterWritesTest, NoPageOrCountOfAViewWrites) {
    const std::string refused =
        "error returned from database: 1792 (25006): Cannot execute statement in a READ ONLY transaction";
    const std::string untouched = "0\t0\t1\n";
    ASSERT_EQ(written(), untouched);
    for (const auto kind : {records::DbType::MariaDb, records::DbType::MySql}) {
        auto connected = driver(kind);
        for (const char *view : {"writes_innodb", "writes_myisam", "steps_sequence"}) {
            for (const bool counted : {true, false}) {
                SCOPED_TRACE(fmt::format("{} {} counted={}", static_cast<int>(kind), view, counted));
                auto page = counted ? run(connected->fetch_rows(database_, database_, view, 0, 2, {}, std::nullopt))
                                    : run(connected->fetch_rows_with_columns(
                                          database_, database_, view,
                                          *run(connected->list_columns(database_, database_, view)), 0, 2, {},
                                          std::nullopt));
                EXPECT_EQ(page ? std::string("ok") : page.error().message, refused);
                EXPECT_EQ(written(), untouched);
            }
            // The statistics count the rows as a page's count does.
            auto stats = run(connected->get_table_stats(database_, database_, view));
            EXPECT_EQ(stats ? std::string("ok") : stats.error().message, refused) << view;
            EXPECT_EQ(written(), untouched);
        }
        // A plain table still pages, counted and not, and is counted in its statistics.
        auto plain = run(connected->fetch_rows(database_, database_, "items", 0, 10, {}, std::nullopt));
        ASSERT_TRUE(plain) << plain.error().message;
        EXPECT_EQ(plain->total_rows, 5);
        EXPECT_EQ(plain->rows.size(), 5u);
        auto stats = run(connected->get_table_stats(database_, database_, "items"));
        ASSERT_TRUE(stats) << stats.error().message;
        EXPECT_EQ(stats->row_count, 5);
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
