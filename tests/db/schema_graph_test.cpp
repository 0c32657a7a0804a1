// assemble_schema_graph: which tables the graph keeps, in what order, and how each finds its
// columns and foreign keys in the schema-wide maps.
#include <gtest/gtest.h>

#include "db/schema_graph.hpp"

namespace morvex::db {
namespace {

// The schema is the same for every table, so only the name and the type can make a difference in
// these tests.
records::TableInfo table(std::string name, std::string type) {
    return records::TableInfo{.name = std::move(name), .schema = "app", .table_type = std::move(type)};
}

records::ColumnInfo column(std::string name) { return records::ColumnInfo{.name = std::move(name)}; }

records::ForeignKeyInfo key(std::string name, std::string column) {
    return records::ForeignKeyInfo{.name = std::move(name), .column = std::move(column)};
}

std::vector<std::string> names(const std::vector<records::SchemaGraphTable> &graph) {
    std::vector<std::string> out;
    for (const auto &entry : graph) out.push_back(entry.table.name);
    return out;
}

// The comparison is exact: another case, as in "Table", or a trailing space, as in "BASE TABLE ",
// is enough to drop the table.
TEST(AssembleSchemaGraph, KeepsExactlyTheTwoTableTypes) {
    struct Case {
        std::string type;
        bool kept;
    } cases[] = {
        {"BASE TABLE", true},   {"TABLE", true},  {"VIEW", false},    {"base table", false},
        {"BASE TABLE ", false}, {"Table", false}, {"FOREIGN", false}, {"LOCAL TEMPORARY", false},
        {"SYSTEM VIEW", false}, {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("type '" + c.type + "'");
        // Columns for "t" are given in every case, so having columns does not save a table of the
        // wrong type.
        auto graph = assemble_schema_graph({table("t", c.type)}, {{"t", {column("id")}}}, {});
        EXPECT_EQ(graph.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(is_schema_graph_table(table("t", c.type)), c.kept);
    }
}

TEST(AssembleSchemaGraph, JoinsEachKeptTableWithItsOwnEntriesInTableOrder) {
    SchemaColumnMap columns{
        {"orders", {column("id"), column("customer_id")}},
        {"Orders", {column("upper")}},
        {"recent_orders", {column("id")}},  // a view's columns: claimed by no kept table
        {"gone", {column("x")}},            // no table of that name
    };
    // The key orders_pair_fk covers two columns and so has two entries of one name, one for each
    // column.
    SchemaForeignKeyMap keys{
        {"orders", {key("orders_customer_fk", "customer_id"), key("orders_pair_fk", "a"), key("orders_pair_fk", "b")}},
        {"recent_orders", {key("never", "id")}},
    };
    auto graph = assemble_schema_graph({table("customers", "BASE TABLE"), table("Orders", "TABLE"),
                                        table("orders", "BASE TABLE"), table("recent_orders", "VIEW"),
                                        table("zeta \"q\" é", "BASE TABLE")},
                                       std::move(columns), std::move(keys));

    // Four of the five tables remain, in the order given. A bytewise sort would have put "Orders"
    // before "customers".
    ASSERT_EQ(names(graph), (std::vector<std::string>{"customers", "Orders", "orders", "zeta \"q\" é"}));
    // A kept table without an entry in the maps stays in the graph with empty lists.
    EXPECT_TRUE(graph[0].columns.empty());
    EXPECT_TRUE(graph[0].foreign_keys.empty());
    ASSERT_EQ(graph[1].columns.size(), 1u);
    EXPECT_EQ(graph[1].columns[0].name, "upper") << "names match exactly, case included";
    EXPECT_TRUE(graph[1].foreign_keys.empty());
    ASSERT_EQ(graph[2].columns.size(), 2u);
    EXPECT_EQ(graph[2].columns[1].name, "customer_id");
    // One entry for orders_customer_fk and two for orders_pair_fk make 3: entries that share a
    // name are not merged.
    ASSERT_EQ(graph[2].foreign_keys.size(), 3u);
    EXPECT_EQ(graph[2].foreign_keys[2].column, "b") << "a list keeps its listing's order";
    EXPECT_EQ(graph[2].table.table_type, "BASE TABLE");
    EXPECT_TRUE(graph[3].columns.empty());
}

TEST(AssembleSchemaGraph, NothingToKeepGivesAnEmptyGraph) {
    // Entries in the maps never add a table by themselves; only the list of tables does.
    EXPECT_TRUE(assemble_schema_graph({}, {{"t", {column("id")}}}, {{"t", {key("k", "id")}}}).empty());
    EXPECT_TRUE(assemble_schema_graph({table("v", "VIEW"), table("w", "VIEW")}, {{"v", {column("id")}}}, {}).empty());
}

}  // namespace
}  // namespace morvex::db
