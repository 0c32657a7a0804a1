// The schema graph on the real test server, in a database of the test's own (so on a per-database
// pool of 2 connections): partitioned tables and their partitions, foreign keys of several shapes,
// keys into other schemas and views left out, exactly three statements; a failing foreign-key
// listing fails the graph at once.
// CockroachDB's graph is checked by the statements it sends (its column listing needs CockroachDB).
#include <chrono>

#include <fmt/format.h>

#include "db/cockroachdb/driver.hpp"
#include "db/pg_common/statement_trace.hpp"
#include "pg/script_fixture.hpp"

namespace morvex::db::pg_common {
namespace {

const std::string graph_schema = "Gräph \"s\" 1";

constexpr const char *fixture_sql = R"sql(
CREATE SCHEMA "Gräph ""s"" 1";
CREATE SCHEMA other;
CREATE SCHEMA views_only;
CREATE VIEW views_only.v AS SELECT 1 AS one;
CREATE TABLE other.target (id int PRIMARY KEY);
CREATE TABLE other.parent (a int, b int, PRIMARY KEY (a, b));
SET search_path = "Gräph ""s"" 1";
CREATE TABLE "Kunde ""x""" (id int PRIMARY KEY, name text);
CREATE TABLE events (id bigint, at timestamptz, PRIMARY KEY (id, at)) PARTITION BY RANGE (at);
CREATE TABLE events_2024 PARTITION OF events
    FOR VALUES FROM ('2024-01-01 00:00:00+00') TO ('2025-01-01 00:00:00+00');
CREATE TABLE events_rest PARTITION OF events DEFAULT;
CREATE TABLE node (id int PRIMARY KEY, parent_id int REFERENCES node (id));
CREATE TABLE parent (a int, b int, PRIMARY KEY (a, b));
CREATE TABLE child (
    x int, y int, z int, kunde int REFERENCES "Kunde ""x""" (id),
    CONSTRAINT "two columns" FOREIGN KEY (x, y) REFERENCES parent (b, a) ON DELETE CASCADE,
    CONSTRAINT across FOREIGN KEY (z) REFERENCES other.target (id) ON UPDATE SET NULL,
    CONSTRAINT "across to a namesake" FOREIGN KEY (x, y) REFERENCES other.parent (a, b)
);
CREATE TABLE event_ref (event_id bigint, event_at timestamptz,
    CONSTRAINT "to events" FOREIGN KEY (event_id, event_at) REFERENCES events (id, at));
CREATE TABLE no_columns ();
CREATE VIEW "a view" AS SELECT 1 AS one;
CREATE MATERIALIZED VIEW frozen AS SELECT 1 AS one;
)sql";

// One line per table: name, type, columns, then each key pair; what the graph must show.
std::string summary(const std::vector<records::SchemaGraphTable> &graph) {
    std::string text;
    for (const auto &entry : graph) {
        text += fmt::format("{} [{}] (", entry.table.name, entry.table.table_type);
        for (const auto &column : entry.columns) text += column.name + ",";
        text += ")";
        for (const auto &key : entry.foreign_keys)
            text += fmt::format(" {}:{}->{}.{} {}/{}", key.name, key.column, key.referenced_table,
                                key.referenced_column, key.on_delete, key.on_update);
        text += "\n";
    }
    return text;
}

class SchemaGraphTest : public testing::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(prepare_script(fixture_sql));
    }

    SharedDriver cockroach() {
        auto cockroach_config = config();
        cockroach_config.db_type = records::DbType::CockroachDb;
        auto cockroach = run(cockroachdb::CockroachDbDriver::connect(cockroach_config));
        EXPECT_TRUE(cockroach.ok()) << cockroach.message();
        return cockroach.ok() ? std::move(cockroach).value() : nullptr;
    }
};

TEST_F(SchemaGraphTest, EveryTableWithItsColumnsAndKeysFromThreeStatements) {
    StatementTrace trace;
    auto graph = run(driver_->get_schema_graph(database_, graph_schema));
    ASSERT_TRUE(graph.ok()) << graph.message();

    // Names sort byte by byte; views (plain and materialized) are left out, partitions are tables;
    // keys into another schema are left out (other.parent must not read as this schema's parent).
    EXPECT_EQ(summary(*graph),
              "Kunde \"x\" [BASE TABLE] (id,name,)\n"
              "child [BASE TABLE] (x,y,z,kunde,)"
              " child_kunde_fkey:kunde->Kunde \"x\".id NO ACTION/NO ACTION"
              " two columns:x->parent.b CASCADE/NO ACTION"
              " two columns:y->parent.a CASCADE/NO ACTION\n"
              "event_ref [BASE TABLE] (event_id,event_at,)"
              " to events:event_id->events.id NO ACTION/NO ACTION"
              " to events:event_at->events.at NO ACTION/NO ACTION\n"
              "events [BASE TABLE] (id,at,)\n"
              "events_2024 [BASE TABLE] (id,at,)\n"
              "events_rest [BASE TABLE] (id,at,)\n"
              "no_columns [BASE TABLE] ()\n"
              "node [BASE TABLE] (id,parent_id,) node_parent_id_fkey:parent_id->node.id NO ACTION/NO ACTION\n"
              "parent [BASE TABLE] (a,b,)\n");
    // PostgreSQL's table listing, with the partitioning.
    ASSERT_EQ(graph->size(), 9u);
    EXPECT_EQ((*graph)[3].table.partition_strategy, "range");
    EXPECT_EQ((*graph)[4].table.partition_bound, "2024-01-01 → 2025-01-01");
    EXPECT_EQ((*graph)[4].table.schema, graph_schema);

    const auto sent = trace.statements();
    ASSERT_EQ(sent.size(), 3u) << "one statement per listing, whatever the number of tables";
    for (const auto &statement : sent) {
        EXPECT_EQ(statement.protocol, TracedProtocol::Extended);
        EXPECT_EQ(statement.parameters, Parameters{graph_schema});
    }
}

TEST_F(SchemaGraphTest, SchemasWithoutTablesGiveAnEmptyGraph) {
    for (const std::string schema : {"views_only", "nowhere", "gräph \"s\" 1"}) {
        auto graph = run(driver_->get_schema_graph(database_, schema));
        ASSERT_TRUE(graph.ok()) << schema << ": " << graph.message();
        EXPECT_TRUE(graph->empty()) << schema;
    }
}

TEST_F(SchemaGraphTest, AFailingForeignKeyListingFailsTheGraphWithoutWaitingForTheOthers) {
    // Only the foreign-key listing calls unnest(int2[]), and only the table listing sizes
    // relations: in this database the first fails at once and the second takes 5 s per relation.
    prepare("CREATE SCHEMA shadow");
    prepare("CREATE FUNCTION shadow.unnest(smallint[]) RETURNS SETOF smallint LANGUAGE plpgsql AS "
            "$$BEGIN RAISE EXCEPTION 'no foreign keys for you'; END$$");
    prepare("CREATE FUNCTION shadow.pg_total_relation_size(oid) RETURNS bigint LANGUAGE sql AS "
            "'SELECT 0 FROM pg_sleep(5)'");
    prepare(fmt::format("ALTER DATABASE {} SET search_path = shadow, public", quoted_identifier(database_)));

    const auto started = std::chrono::steady_clock::now();
    auto graph = run(driver_->get_schema_graph(database_, graph_schema));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(graph.ok());
    EXPECT_NE(graph.message().find("no foreign keys for you"), std::string::npos) << graph.message();
    EXPECT_LT(took, std::chrono::seconds(20)) << "the graph waited for the abandoned table listing";

    // The abandoned listing's connection is not lent out again: the pool still serves the schema.
    auto functions = run(driver_->list_functions(database_, graph_schema));
    EXPECT_TRUE(functions.ok()) << functions.message();
}

TEST_F(SchemaGraphTest, CockroachSendsItsOwnTableAndColumnListings) {
    auto driver = cockroach();
    ASSERT_NE(driver, nullptr);
    StatementTrace trace;
    auto graph = run(driver->get_schema_graph(database_, graph_schema));
    // Its column listing reads CockroachDB's is_hidden, which PostgreSQL lacks: that error decides.
    ASSERT_FALSE(graph.ok());
    EXPECT_NE(graph.message().find("is_hidden"), std::string::npos) << graph.message();

    // The other two may have been abandoned before they were sent; what was sent is one of the
    // three listings, each at most once, schema bound.
    int tables = 0, columns = 0, keys = 0;
    for (const auto &statement : trace.statements()) {
        EXPECT_EQ(statement.protocol, TracedProtocol::Extended);
        EXPECT_EQ(statement.parameters, Parameters{graph_schema});
        const auto has = [&](std::string_view text) { return statement.sql.find(text) != std::string::npos; };
        if (has("FROM information_schema.tables")) {
            ++tables;
            EXPECT_FALSE(has("pg_partitioned_table")) << "CockroachDB's table listing has no partitioning";
        } else if (has("information_schema.columns")) {
            ++columns;
            EXPECT_TRUE(has("c.is_hidden = 'NO'"));
        } else if (has("FROM pg_constraint con")) {
            ++keys;
        } else {
            ADD_FAILURE() << "unexpected statement: " << statement.sql;
        }
    }
    EXPECT_EQ(columns, 1);
    EXPECT_LE(tables, 1);
    EXPECT_LE(keys, 1);
}

}  // namespace
}  // namespace morvex::db::pg_common
