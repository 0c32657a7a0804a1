// The Cassandra catalog: the order of a table's columns and the CREATE TABLE text rebuilt from the
// schema rows, then the listings and the rebuilt text against the real test server (the text run in
// another keyspace must give the same table).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cassandra/cql_peer.hpp"
#include "cassandra/driver_fixture.hpp"
#include "cassandra/fixture_client.hpp"
#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/catalog.hpp"
#include "db/cassandra/driver.hpp"

namespace morvex::db::cassandra {
namespace {

namespace peer = testing::cql;

// Checks how schema rows turn into column, table, keyspace and index listings and into CREATE
// TABLE text. The first tests call the pure functions with hand-made rows. The scripted fixture
// then runs the driver against a fake node that returns prepared answers and records the
// statements and bound values it received. The last fixture creates real objects on a test server
// and compares the driver's answers with them. Column records pass through one helper that keeps
// the four compared fields and checks the constant ones. Server objects are made with IF NOT
// EXISTS, so a repeated run reuses them.
struct ListedColumn {
    std::string name;
    std::string data_type;
    bool is_primary_key;
    std::int32_t ordinal_position;

    friend bool operator==(const ListedColumn &, const ListedColumn &) = default;
    // Gives a failed comparison readable text instead of raw bytes: {"k", "uuid", true, 1} prints
    // as "1 k uuid key", and a column outside the key prints without the last word.
    friend std::ostream &operator<<(std::ostream &out, const ListedColumn &column) {
        return out << column.ordinal_position << ' ' << column.name << ' ' << column.data_type
                   << (column.is_primary_key ? " key" : "");
    }
};

// The checks are EXPECT, not ASSERT, so a wrong field is reported under its column's name and the
// conversion still returns the whole list for the caller to compare.
std::vector<ListedColumn> listed(const std::vector<records::ColumnInfo> &columns) {
    std::vector<ListedColumn> seen;
    for (const auto &column : columns) {
        // Nullable must be the exact opposite of key membership: partition and clustering columns
        // are not nullable, static and regular ones are.
        EXPECT_EQ(column.is_nullable, !column.is_primary_key) << column.name;
        EXPECT_FALSE(column.default_value) << column.name;
        EXPECT_FALSE(column.is_auto_generated) << column.name;
        seen.push_back({column.name, column.data_type, column.is_primary_key, column.ordinal_position});
    }
    return seen;
}

TEST(CassandraCatalogColumns, KeyColumnsInKeyOrderThenStaticThenTheOthersByName) {
    // The rows are shuffled so that the result cannot come from input order. Positions count from
    // 0 within a kind, while the listed ordinals count from 1 across the table: c1 has position 0
    // among the clustering columns but ordinal 2, after k. Columns outside the key share position
    // -1, so their names decide.
    const std::vector<SchemaColumn> rows = {
        {"z", "text", "regular", -1, "none"},    {"c2", "int", "clustering", 1, "desc"},
        {"s", "set<int>", "static", -1, "none"}, {"a", "frozen<list<text>>", "regular", -1, "none"},
        {"c1", "int", "clustering", 0, "asc"},   {"k", "uuid", "partition_key", 0, "none"},
    };
    EXPECT_EQ(listed(column_infos(rows)), (std::vector<ListedColumn>{
                                              {"k", "uuid", true, 1},
                                              {"c1", "int", true, 2},
                                              {"c2", "int", true, 3},
                                              {"s", "set<int>", false, 4},
                                              {"a", "frozen<list<text>>", false, 5},
                                              {"z", "text", false, 6},
                                          }));
}

TEST(CassandraCatalogColumns, KindsCompareExactlyAndNamesByteWise) {
    const struct {
        std::string_view kind;
        int order;
    } kinds[] = {{"partition_key", 0}, {"clustering", 1}, {"static", 2}, {"regular", 3},
                 {"Partition_Key", 3}, {"CLUSTERING", 3}, {"", 3}};
    // Only the three exact lower-case names rank ahead of 3; a different letter case or an empty
    // kind falls into the same rank as "regular".
    for (const auto &[kind, order] : kinds) EXPECT_EQ(key_kind_order(kind), order) << kind;

    // Upper case before lower case, a prefix before the longer name, UTF-8 after ASCII; a kind in
    // another letter case is a regular column, not a key, placed by its position among them.
    const std::vector<SchemaColumn> rows = {
        {"\xc3\xa9t\xc3\xa9", "text", "regular", -1, "none"},
        {"ab", "text", "regular", -1, "none"},
        {"a", "text", "regular", -1, "none"},
        {"B", "text", "regular", -1, "none"},
        {"k", "int", "Partition_Key", 0, "none"},
    };
    // Position is compared before name within a rank. By bytes alone "k" would stand before the
    // name starting with 0xC3, but its position 0 puts it after the four columns at -1. That name
    // follows the ASCII ones because bytes compare as unsigned values.
    EXPECT_EQ(listed(column_infos(rows)), (std::vector<ListedColumn>{
                                              {"B", "text", false, 1},
                                              {"a", "text", false, 2},
                                              {"ab", "text", false, 3},
                                              {"\xc3\xa9t\xc3\xa9", "text", false, 4},
                                              {"k", "int", false, 5},
                                          }));
    EXPECT_TRUE(column_infos({}).empty());
}

TEST(CassandraCatalogListings, KeyspacesWithoutTheSystemsByteWise) {
    // These names are removed by exact match, so an input made only of them must leave an empty
    // listing.
    EXPECT_TRUE(user_keyspaces({"system", "system_auth", "system_schema", "system_traces", "system_distributed",
                                "system_distributed_everywhere", "system_views", "system_virtual_schema"})
                    .empty());
    // "System" and "system_x" must survive: the filter neither folds case nor drops whatever
    // starts with "system". The survivors come back sorted by byte, which puts "B" and "System"
    // ahead of "a".
    const auto listed = user_keyspaces({"b", "system_auth", "a", "System", "system_x", "ab", "B"});
    std::vector<std::string> names;
    for (const auto &keyspace : listed) names.push_back(keyspace.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "System", "a", "ab", "b", "system_x"}));
}

TEST(CassandraCatalogListings, ViewsInterleaveWithTablesByName) {
    // Both inputs feed one list sorted by name, so "t15" lands between "t1" and "t2": it extends
    // "t1", and its second character is lower than that of "t2". On equal names the table comes
    // before the view.
    const auto listed = tables_and_views("ks", {"t2", "t1", "same"}, {"t15", "same"});
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto &table : listed) {
        EXPECT_EQ(table.schema, "ks");
        // Cassandra's listing has no figures or partition details to offer, so these fields must
        // stay unset or false rather than carry made-up values.
        EXPECT_FALSE(table.row_count_estimate || table.parent_table || table.partition_strategy ||
                     table.partition_bound || table.is_default_partition || table.total_bytes);
        seen.emplace_back(table.name, table.table_type);
    }
    EXPECT_EQ(
        seen,
        (std::vector<std::pair<std::string, std::string>>{
            {"same", "BASE TABLE"}, {"same", "VIEW"}, {"t1", "BASE TABLE"}, {"t15", "VIEW"}, {"t2", "BASE TABLE"}}));
}

TEST(CassandraCatalogListings, AnIndexNamesItsTargetOrNothing) {
    // Only the "target" option reaches the result, copied as it stands, so a target on map keys
    // stays "keys(m)" and is not cut down to the column name. Other options such as "class_name"
    // are passed over.
    const auto targeted = index_info("by_v", {{"class_name", "x"}, {"target", "keys(m)"}});
    EXPECT_EQ(targeted.name, "by_v");
    EXPECT_EQ(targeted.columns, std::vector<std::string>{"keys(m)"});
    EXPECT_FALSE(targeted.is_unique);
    EXPECT_EQ(targeted.index_type, "SECONDARY");
    // Without a target the column list still has one entry, an empty string, so a caller that
    // tests for an empty list will not notice the missing target.
    EXPECT_EQ(index_info("bare", {{"class_name", "x"}}).columns, std::vector<std::string>{""});
    EXPECT_EQ(index_info("none", {}).columns, std::vector<std::string>{""});
}

TEST(CassandraCatalogDdl, RebuildsKeyClusteringOrderAndStaticColumns) {
    // The expected texts fix the layout. Two partition columns get their own parentheses, as in
    // (("a", "b"), "c"), while a single one stands bare. The CLUSTERING ORDER clause appears once
    // some clustering column is descending and then names the ascending ones too. Names are quoted
    // with inner quotes doubled, so My"Ks becomes "My""Ks", while types are copied unchanged.
    const struct {
        std::string label;
        std::string keyspace;
        std::string table;
        std::vector<SchemaColumn> columns;
        std::string ddl;
    } cases[] = {
        {"composite partition key",
         "ks",
         "t",
         {{"v", "text", "regular", -1, "none"},
          {"c", "text", "clustering", 0, "asc"},
          {"b", "int", "partition_key", 1, "none"},
          {"a", "int", "partition_key", 0, "none"}},
         "CREATE TABLE \"ks\".\"t\" (\n  \"a\" int,\n  \"b\" int,\n  \"c\" text,\n  \"v\" text,\n"
         "  PRIMARY KEY ((\"a\", \"b\"), \"c\")\n);"},
        {"descending clustering and a static column",
         "ks",
         "t",
         {{"v", "blob", "regular", -1, "none"},
          {"s", "set<text>", "static", -1, "none"},
          {"c2", "timestamp", "clustering", 1, "desc"},
          {"c1", "int", "clustering", 0, "asc"},
          {"k", "int", "partition_key", 0, "none"}},
         "CREATE TABLE \"ks\".\"t\" (\n  \"k\" int,\n  \"c1\" int,\n  \"c2\" timestamp,\n  \"s\" set<text> static,\n"
         "  \"v\" blob,\n  PRIMARY KEY (\"k\", \"c1\", \"c2\")\n) WITH CLUSTERING ORDER BY (\"c1\" ASC, \"c2\" DESC);"},
        {"partition key alone, names that need quoting, types as stored",
         "My\"Ks",
         "Table One",
         {{"we\"ird", "frozen<\"Addr\">", "regular", -1, "none"}, {"Key", "uuid", "partition_key", 0, "none"}},
         "CREATE TABLE \"My\"\"Ks\".\"Table One\" (\n  \"Key\" uuid,\n  \"we\"\"ird\" frozen<\"Addr\">,\n"
         "  PRIMARY KEY (\"Key\")\n);"},
        {"a table that does not exist", "ks", "gone", {}, "CREATE TABLE \"ks\".\"gone\" (\n\n);"},
    };
    // The builder returns plain text and cannot report an error, which is why the last case yields
    // a hollow statement for no columns. Refusing an unknown table is left to get_ddl.
    for (const auto &ddl_case : cases) {
        EXPECT_EQ(table_ddl(ddl_case.keyspace, ddl_case.table, ddl_case.columns), ddl_case.ddl) << ddl_case.label;
    }
}

TEST(CassandraCatalogFixedAnswers, AnswerWithoutTheServer) {
    runtime::Runtime runtime;
    // No session at all: an answer that tried to reach the server would crash here.
    CassandraDriver driver(nullptr);
    // The generic parameter lets one helper take coroutines with different result types. An
    // awaitable can only be moved, so it is handed on with std::move.
    const auto run = [&runtime](auto work) { return runtime::block_on(runtime, std::move(work)); };

    // Cassandra has no level between keyspace and table, so the database name itself comes back as
    // the single schema, even when it is empty.
    for (const auto *database : {"ks", ""}) {
        const auto schemas = run(driver.list_schemas(database));
        ASSERT_TRUE(schemas);
        ASSERT_EQ(schemas->size(), 1u);
        EXPECT_EQ(schemas->front().name, database);
    }

    // The table name is joined from the first and third arguments; the schema in the middle leaves
    // no trace in the answer.
    const auto stats = run(driver.get_table_stats("ks", "ignored", "t"));
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->table_name, "ks.t");
    // A row count of -1 and the "N/A" sizes mark figures that are not known; code that sums or
    // compares them must treat them apart.
    EXPECT_EQ(stats->row_count, -1);
    EXPECT_EQ(stats->total_size, "N/A");
    EXPECT_EQ(stats->index_size, "N/A");
    EXPECT_EQ(stats->data_size, "N/A");
    EXPECT_FALSE(stats->last_vacuum || stats->last_analyze || stats->dead_tuples || stats->live_tuples);

    // Unsupported types are turned down before the session is used, and the message repeats the
    // caller's spelling. "TABLES" shows that the type is matched whole, not by its beginning.
    for (const auto *object_type : {"VIEW", "view", "INDEX", "TABLES", ""}) {
        EXPECT_EQ(run(driver.get_ddl("ks", "ks", "t", object_type)).message(),
                  fmt::format("DDL generation not supported for {}", object_type));
    }
}

// What the listings send, and what they make of answers a real node does not give: rows that do not
// read, a result of other column types, a result that is not rows, a failure of the second request.
class CassandraCatalogScripted : public ::testing::Test {
protected:
    // Runs the connection and the later calls on the same runtime, which has to outlive the driver
    // made on it.
    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    // Connects to the scripted peer. It returns a null pointer after a failed connection, so a
    // test must assert on the result before using it; ASSERT cannot be used in here because it
    // needs a function returning void.
    std::shared_ptr<CassandraDriver> connected() {
        cql::SessionOptions options;
        options.contact_point = node_.contact_point();
        auto driver = run(CassandraDriver::connect_with(std::move(options)));
        EXPECT_TRUE(driver) << driver.message();
        return driver ? std::move(driver).value() : nullptr;
    }

    static peer::Cell text(std::string_view value) {
        return peer::WireBytes().raw(peer::Bytes(value.begin(), value.end())).done();
    }
    // A CQL int takes four bytes, which is what makes the two-byte position cell in the columns
    // script unreadable.
    static peer::Cell number(std::int32_t value) { return peer::WireBytes().i32(value).done(); }

    runtime::Runtime runtime_;
    peer::CqlPeer node_;
};

TEST_F(CassandraCatalogScripted, BindsTheNamesAndPassesOverWhatDoesNotRead) {
    const auto varchar = peer::option(0x000D);
    // Of the four rows two are dropped without failing the listing: one has a null kind, the other
    // a position of two bytes. The remaining "v" and "k" are sent in that order and must come back
    // with the key first.
    node_.script(
        "FROM system_schema.columns",
        peer::Reply::result(peer::rows_result(
            {{"column_name", varchar}, {"type", varchar}, {"kind", varchar}, {"position", peer::option(0x0009)}},
            {{text("v"), text("text"), text("regular"), number(-1)},
             {text("null kind"), text("text"), std::nullopt, number(-1)},
             {text("short int"), text("int"), text("clustering"), peer::Cell(peer::hex("0001"))},
             {text("k"), text("int"), text("partition_key"), number(0)}})));
    // A keyspace listing whose one column is no text reads as no keyspaces at all.
    node_.script("FROM system_schema.keyspaces",
                 peer::Reply::result(peer::rows_result({{"keyspace_name", peer::option(0x0009)}}, {{number(1)}})));
    node_.script("FROM system_schema.tables",
                 peer::Reply::result(peer::rows_result({{"table_name", varchar}}, {{text("t")}})));
    // The tables request succeeds and this second one fails. The listing as a whole must then fail
    // with the node's message, not return the tables alone as if there were no views.
    node_.script("FROM system_schema.views", peer::Reply::error(0x2200, "views are unreadable here"));
    auto driver = connected();
    ASSERT_TRUE(driver);

    const auto columns = run(driver->list_columns("ks", "other", "t"));
    ASSERT_TRUE(columns) << columns.message();
    ASSERT_EQ(columns->size(), 2u);
    EXPECT_EQ((*columns)[0].name, "k");
    EXPECT_EQ((*columns)[1].name, "v");
    const auto databases = run(driver->list_databases());
    ASSERT_TRUE(databases) << databases.message();
    EXPECT_TRUE(databases->empty());
    EXPECT_EQ(run(driver->list_tables("ks", "ks")).message(), "views are unreadable here");
    // The index listing gets the node's default answer, a Void result.
    EXPECT_EQ(run(driver->list_indexes("ks", "ks", "t")).message(), "Result is not of Rows kind");

    // Gathers the statements in the order the peer recorded them. Queries that do not mention
    // system_schema are left out, so whatever else the session sends does not disturb the
    // comparison.
    std::vector<std::pair<std::string, std::vector<std::optional<peer::Bytes>>>> sent;
    for (const auto &connection : node_.connections()) {
        for (const auto &query : connection.queries) {
            if (query.text.find("system_schema") != std::string::npos) sent.emplace_back(query.text, query.values);
        }
    }
    // Builds the expected values as the plain bytes of the texts, with no quotes around them, as
    // bound parameters travel.
    const auto bound = [](std::initializer_list<std::string_view> texts) {
        std::vector<std::optional<peer::Bytes>> values;
        for (const auto text : texts) values.emplace_back(peer::Bytes(text.begin(), text.end()));
        return values;
    };
    // Comparing the whole list also catches an extra, missing or reordered request. The schema
    // argument "other" appears nowhere, and tables are asked for before views.
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::vector<std::optional<peer::Bytes>>>>{
                        {"SELECT column_name, type, kind, position FROM system_schema.columns WHERE keyspace_name = ? "
                         "AND table_name = ?",
                         bound({"ks", "t"})},
                        {"SELECT keyspace_name FROM system_schema.keyspaces", {}},
                        {"SELECT table_name FROM system_schema.tables WHERE keyspace_name = ?", bound({"ks"})},
                        {"SELECT view_name FROM system_schema.views WHERE keyspace_name = ?", bound({"ks"})},
                        {"SELECT index_name, options FROM system_schema.indexes WHERE keyspace_name = ? AND "
                         "table_name = ?",
                         bound({"ks", "t"})},
                    }));
}

constexpr const char *keyspace = "morvex_cql_catalog";

class CassandraCatalog : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraCatalog() : CassandraDriverTest(keyspace) {}

    // An error also returns an empty list, but it is recorded as a test failure first, so a check
    // for no columns cannot pass because the request broke.
    std::vector<ListedColumn> columns_of(const std::string &in_keyspace, const std::string &name) {
        auto columns = run(driver_->list_columns(in_keyspace, "ignored", name));
        EXPECT_TRUE(columns) << columns.message();
        return columns ? listed(columns.value()) : std::vector<ListedColumn>{};
    }
};

TEST_F(CassandraCatalog, ListsColumnsInKeyOrderWithTheirStoredTypes) {
    must(fmt::format("CREATE TABLE IF NOT EXISTS {} (z text, c2 int, s text static, \"A b\" frozen<map<text, "
                     "list<int>>>, c1 timestamp, p2 int, \"P1\" uuid, PRIMARY KEY ((\"P1\", p2), c1, c2))",
                     table("keyed")));
    // The server stores the list inside the frozen map as frozen itself, so the type differs from
    // the one written above. A static column shows only by its place, since its type carries no
    // mark. "A b" precedes "z" because upper case sorts first.
    EXPECT_EQ(columns_of(keyspace, "keyed"), (std::vector<ListedColumn>{
                                                 {"P1", "uuid", true, 1},
                                                 {"p2", "int", true, 2},
                                                 {"c1", "timestamp", true, 3},
                                                 {"c2", "int", true, 4},
                                                 {"s", "text", false, 5},
                                                 {"A b", "frozen<map<text, frozen<list<int>>>>", false, 6},
                                                 {"z", "text", false, 7},
                                             }));
    // An unknown table or keyspace is a successful answer without rows, not an error.
    EXPECT_TRUE(columns_of(keyspace, "no_such_table").empty());
    EXPECT_TRUE(columns_of("no_such_keyspace", "keyed").empty());
    // Names are bound values, never part of the statement.
    EXPECT_TRUE(columns_of(keyspace, "keyed' OR '1'='1").empty());
}

TEST_F(CassandraCatalog, ListsUserKeyspacesAndATablesViewsInterleaved) {
    // The table listing below is compared whole, so it needs a keyspace that the other tests put
    // no tables in.
    const std::string listed_keyspace = "morvex_cql_catalog_tables";
    // These names resemble system keyspaces by letter case or prefix and must still be listed. The
    // first is quoted because CQL would otherwise fold it to lower case.
    for (const auto *other : {"\"System_Auth\"", "system_morvex_catalog", "morvex_cql_catalog_tables"}) {
        must(fmt::format("CREATE KEYSPACE IF NOT EXISTS {} WITH replication = {{'class': 'SimpleStrategy', "
                         "'replication_factor': 1}}",
                         other));
    }
    const auto databases = run(driver_->list_databases());
    ASSERT_TRUE(databases) << databases.message();
    std::vector<std::string> names;
    for (const auto &database : *databases) names.push_back(database.name);
    // The node may hold other keyspaces, so the test checks sorting and membership instead of an
    // exact list.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const auto *expected : {"System_Auth", "system_morvex_catalog", keyspace}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
    for (const auto *system : {"system", "system_auth", "system_schema", "system_traces", "system_distributed"}) {
        EXPECT_EQ(std::find(names.begin(), names.end(), system), names.end()) << system;
    }

    // "t2" is created first so that the expected order cannot be mere creation order.
    for (const auto *name : {"t2", "t1"}) {
        must(fmt::format("CREATE TABLE IF NOT EXISTS {}.{} (k int, c int, PRIMARY KEY (k, c))", listed_keyspace, name));
    }
    // The test node must run with materialized_views_enabled.
    must(fmt::format("CREATE MATERIALIZED VIEW IF NOT EXISTS {0}.t15 AS SELECT k, c FROM {0}.t1 WHERE k IS NOT NULL "
                     "AND c IS NOT NULL PRIMARY KEY (c, k)",
                     listed_keyspace));
    const auto tables = run(driver_->list_tables(listed_keyspace, "ignored"));
    ASSERT_TRUE(tables) << tables.message();
    std::vector<std::string> seen;
    for (const auto &table : *tables) {
        EXPECT_EQ(table.schema, listed_keyspace);
        seen.push_back(table.name + " " + table.table_type);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"t1 BASE TABLE", "t15 VIEW", "t2 BASE TABLE"}));

    const auto none = run(driver_->list_tables("no_such_keyspace", ""));
    ASSERT_TRUE(none) << none.message();
    EXPECT_TRUE(none->empty());
}

TEST_F(CassandraCatalog, ListsIndexesWithTheirTargets) {
    must(fmt::format("CREATE TABLE IF NOT EXISTS {} (k int PRIMARY KEY, v text, \"Mixed\" int, m map<text, int>)",
                     table("indexed")));
    must(fmt::format("CREATE INDEX IF NOT EXISTS by_keys ON {} (keys(m))", table("indexed")));
    must(fmt::format("CREATE INDEX IF NOT EXISTS by_v ON {} (v)", table("indexed")));
    // The stored target is CQL text, so a mixed-case column keeps its quotes in the listing while
    // "v" stands bare. This index is created last yet expected second.
    must(fmt::format("CREATE INDEX IF NOT EXISTS by_mixed ON {} (\"Mixed\")", table("indexed")));
    const auto indexes = run(driver_->list_indexes(keyspace, "ignored", "indexed"));
    ASSERT_TRUE(indexes) << indexes.message();
    std::vector<std::pair<std::string, std::vector<std::string>>> seen;
    for (const auto &index : *indexes) {
        EXPECT_FALSE(index.is_unique);
        EXPECT_EQ(index.index_type, "SECONDARY");
        seen.emplace_back(index.name, index.columns);
    }
    // The server's own order: by index name.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                        {"by_keys", {"keys(m)"}}, {"by_mixed", {"\"Mixed\""}}, {"by_v", {"v"}}}));
    const auto none = run(driver_->list_indexes(keyspace, "", "no_such_table"));
    ASSERT_TRUE(none) << none.message();
    EXPECT_TRUE(none->empty());
}

// Each table's DDL, run in another keyspace, makes a table with the same columns and the same DDL.
TEST_F(CassandraCatalog, TheRebuiltDdlRecreatesTheTable) {
    const std::string copy_keyspace = "morvex_cql_catalog_copy";
    must(fmt::format("CREATE KEYSPACE IF NOT EXISTS {} WITH replication = {{'class': 'SimpleStrategy', "
                     "'replication_factor': 1}}",
                     copy_keyspace));
    // The rebuilt text names user types without a keyspace, and the server looks them up in the
    // table's own keyspace, so the type has to exist on both sides before any copy is made.
    for (const auto *in : {keyspace, copy_keyspace.c_str()}) {
        must(fmt::format("CREATE TYPE IF NOT EXISTS {}.\"Address\" (street text, \"Zip\" int)", in));
    }
    // The second field is pasted right after the table name, so it holds the column list and may
    // carry a WITH clause, as "ordered" does.
    const struct {
        std::string name;
        std::string columns;
    } tables[] = {
        {"composite", "(\"Part A\" int, b int, c text, v text, PRIMARY KEY ((\"Part A\", b), c))"},
        {"ordered", "(k int, c1 int, c2 timestamp, s text static, v blob, PRIMARY KEY (k, c1, c2)) "
                    "WITH CLUSTERING ORDER BY (c1 ASC, c2 DESC)"},
        {"typed", "(k uuid PRIMARY KEY, l list<int>, st set<text>, m map<text, frozen<list<int>>>, "
                  "tu tuple<int, text>, a frozen<\"Address\">, na \"Address\", fa list<frozen<\"Address\">>, "
                  "vec vector<float, 3>)"},
        {"counted", "(k text, c int, hits counter, PRIMARY KEY (k, c))"},
        {"MixedCase", "(\"Weird\"\"Col\" int PRIMARY KEY, \"lower\" text)"},
    };
    // Swaps the keyspace only at the head of the statement and leaves the rest untouched. The
    // check does not stop the test on a mismatch, so std::min keeps substr from throwing when the
    // text is shorter than the head.
    const auto in_keyspace = [](const std::string &ddl, const std::string &from, const std::string &to) {
        const auto head = fmt::format("CREATE TABLE \"{}\".", from);
        EXPECT_TRUE(ddl.starts_with(head)) << ddl;
        return fmt::format("CREATE TABLE \"{}\".{}", to, ddl.substr(std::min(head.size(), ddl.size())));
    };
    for (const auto &[name, columns] : tables) {
        must(fmt::format("CREATE TABLE IF NOT EXISTS \"{}\".\"{}\" {}", keyspace, name, columns));
        // The rebuilt statement has no IF NOT EXISTS, so a copy left by an earlier run would make
        // it fail.
        must(fmt::format("DROP TABLE IF EXISTS \"{}\".\"{}\"", copy_keyspace, name));

        auto ddl = run(driver_->get_ddl(keyspace, "ignored", name, "table"));
        ASSERT_TRUE(ddl) << name << ": " << ddl.message();
        const auto copied = in_keyspace(*ddl, keyspace, copy_keyspace);
        must(copied);
        EXPECT_EQ(columns_of(copy_keyspace, name), columns_of(keyspace, name)) << name;
        auto copied_ddl = run(driver_->get_ddl(copy_keyspace, "", name, "Table"));
        ASSERT_TRUE(copied_ddl) << name << ": " << copied_ddl.message();
        // Comparing the texts as well covers what the column lists do not carry, such as
        // clustering direction and the static mark.
        EXPECT_EQ(*copied_ddl, copied) << name;
    }

    // The round trip alone would pass if a clause were lost on both sides, for example DESC from
    // the original and from its copy. The literal text rules that out. The type has now been given
    // as "table", "Table" and "TABLE", so its letter case does not matter.
    EXPECT_EQ(run(driver_->get_ddl(keyspace, "", "ordered", "TABLE")).value(),
              fmt::format("CREATE TABLE \"{}\".\"ordered\" (\n  \"k\" int,\n  \"c1\" int,\n  \"c2\" timestamp,\n"
                          "  \"s\" text static,\n  \"v\" blob,\n  PRIMARY KEY (\"k\", \"c1\", \"c2\")\n"
                          ") WITH CLUSTERING ORDER BY (\"c1\" ASC, \"c2\" DESC);",
                          keyspace));
    // No text that would create a table of no columns: the refusal every driver gives.
    const auto missing = run(driver_->get_ddl(keyspace, "", "no_such_table", "TABLE"));
    ASSERT_FALSE(missing) << *missing;
    EXPECT_EQ(missing.message(), fmt::format("Table {}.no_such_table not found", keyspace));
}

// A view's columns are listed as a table's are; its text is the node's own, naming its base table,
// selection and filter, never a CREATE TABLE of those columns.
TEST_F(CassandraCatalog, AViewAskedForAsATableGivesItsOwnText) {
    must(fmt::format("CREATE TABLE IF NOT EXISTS \"{}\".mv_base (k int, c int, v text, PRIMARY KEY (k, c))", keyspace));
    // Cassandra demands an IS NOT NULL filter on the view's primary key columns, here v, k and c.
    // Moving v into the key makes the view's columns differ in order from the base table's.
    must(fmt::format("CREATE MATERIALIZED VIEW IF NOT EXISTS \"{0}\".mv_by_v AS SELECT k, c, v FROM \"{0}\".mv_base "
                     "WHERE v IS NOT NULL AND k IS NOT NULL AND c IS NOT NULL PRIMARY KEY (v, k, c)",
                     keyspace));
    const auto described = testing::cassandra::rows_read_outside("DESCRIBE MATERIALIZED VIEW mv_by_v", keyspace);
    // Exactly one row is required before the text is taken from it by index below.
    ASSERT_EQ(described.size(), 1u) << described;
    // The view is asked for as a "TABLE", so the driver has to find out for itself that the name
    // belongs to a view.
    const auto ddl = run(driver_->get_ddl(keyspace, "", "mv_by_v", "TABLE"));
    ASSERT_TRUE(ddl) << ddl.message();
    // The fourth cell of the DESCRIBE row holds the statement, and the driver must return it
    // character for character.
    EXPECT_EQ(*ddl, described[0][3].get<std::string>());
    EXPECT_TRUE(ddl->starts_with("CREATE MATERIALIZED VIEW ")) << *ddl;
}

}  // namespace
}  // namespace morvex::db::cassandra
