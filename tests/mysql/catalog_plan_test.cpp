// The column listing behind every page of the grid, as the server plans it: the table is named by
// value, and the plan must read only that table's catalog rows. A plan that scans every database
// costs each page a read of the whole server's catalog, growing with the number of tables.
#include <string>

#include "mysql/script_fixture.hpp"

namespace morvex::db::mysql_common::testing {
namespace {

class CatalogPlanTest : public MySqlScriptTest {};

TEST_F(CatalogPlanTest, TheColumnListingReadsTheCatalogOfItsOwnTableOnly) {
    prepare("CREATE TABLE pairs (a INT, b INT, v TEXT, PRIMARY KEY (b, a))");
    auto columns = run(driver_->list_columns(database_, database_, "pairs"));
    ASSERT_TRUE(columns) << columns.error().message;
    ASSERT_EQ(columns->size(), 3u);
    // Bound statements reach the general log as executed, their parameters written in.
    std::string listing;
    for (const auto &one : sent("Execute"))
        if (one.statement.find("information_schema.COLUMNS") != std::string::npos) listing = one.statement;
    ASSERT_FALSE(listing.empty()) << "no column listing was executed";
    auto plan = admin_->query("EXPLAIN " + listing);
    ASSERT_TRUE(plan) << plan.error().message;
    const auto extra = plan->column_index("Extra");
    ASSERT_TRUE(extra);
    for (std::size_t row = 0; row < plan->size(); ++row) {
        const std::string text = plan->text(row, *extra).value_or("");
        EXPECT_EQ(text.find("Scanned all databases"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common::testing
