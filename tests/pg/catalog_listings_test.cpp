// The catalog listings on the real test server, over a database of the suite's own: partitioned
// and inherited tables, typed and generated columns, indexes of several kinds and foreign keys both
// ways, with names holding quotes, spaces and non-ASCII letters. CockroachDB's driver runs where
// its SQL is PostgreSQL's too (tables, indexes, foreign keys).
#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "db/cockroachdb/driver.hpp"
#include "db/pg_common/foreign_keys.hpp"
#include "db/postgres/columns.hpp"
#include "db/postgres/driver.hpp"
#include "pg/script_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::pg_common {
namespace {

using records::to_json_text;

// The odd schema; its tables carry odd names too.
const std::string shop = "Shöp \"main\" 1";
const std::string items = "Ordér \"items\"";

constexpr const char *fixture_sql = R"sql(
CREATE SCHEMA "Shöp ""main"" 1";
CREATE SCHEMA other;
SET search_path = "Shöp ""main"" 1";
CREATE TYPE mood AS ENUM ('ok', 'sad');

CREATE TABLE node (id int PRIMARY KEY, parent_id int REFERENCES node (id));
CREATE TABLE events (id bigint, at timestamptz, node_id int REFERENCES node (id), PRIMARY KEY (id, at))
    PARTITION BY RANGE (at);
CREATE TABLE events_2024_01 PARTITION OF events
    FOR VALUES FROM ('2024-01-01 00:00:00+00') TO ('2024-02-01 00:00:00+00');
CREATE TABLE events_noon PARTITION OF events
    FOR VALUES FROM ('2024-02-01 12:30:00+00') TO ('2024-03-01 00:00:00+00');
CREATE TABLE events_rest PARTITION OF events DEFAULT;
CREATE TABLE regions (code text, n int) PARTITION BY LIST (code);
CREATE TABLE "regions eu" PARTITION OF regions FOR VALUES IN ('eu', 'us') PARTITION BY HASH (n);
CREATE TABLE "regions eu 0" PARTITION OF "regions eu" FOR VALUES WITH (modulus 2, remainder 0);
CREATE TABLE "regions eu 1" PARTITION OF "regions eu" FOR VALUES WITH (modulus 2, remainder 1);
CREATE TABLE scores (v int) PARTITION BY RANGE (v);
CREATE TABLE scores_low PARTITION OF scores FOR VALUES FROM (MINVALUE) TO (100);
CREATE TABLE animal (name text);
CREATE TABLE pet (owner text);
CREATE TABLE "dög" () INHERITS (animal, pet);
CREATE VIEW "a view" AS SELECT 1 AS one;

CREATE TABLE "Ordér ""items""" (
    id serial PRIMARY KEY,
    ident int GENERATED ALWAYS AS IDENTITY,
    label varchar(255) NOT NULL,
    gone int,
    price numeric(10,2),
    qty numeric(10),
    free numeric,
    total numeric GENERATED ALWAYS AS (price * 2) STORED,
    "Naïve ""col""" integer DEFAULT 7,
    tags text[],
    feeling mood,
    ch char(3)
);
ALTER TABLE "Ordér ""items""" DROP COLUMN gone;
CREATE UNIQUE INDEX "uniq qty label" ON "Ordér ""items""" (qty, label);
CREATE INDEX by_hash ON "Ordér ""items""" USING hash (label);
CREATE INDEX by_gin ON "Ordér ""items""" USING gin (tags);
CREATE INDEX only_expression ON "Ordér ""items""" (lower(label));
CREATE INDEX expression_and_column ON "Ordér ""items""" (lower(label), price);
CREATE INDEX "with include" ON "Ordér ""items""" ("Naïve ""col""") INCLUDE (ch, price);

CREATE TABLE other.target (id int PRIMARY KEY);
CREATE TABLE parent (a int, b int, PRIMARY KEY (a, b));
CREATE TABLE child (
    x int, y int, z int,
    CONSTRAINT "two columns" FOREIGN KEY (x, y) REFERENCES parent (b, a) ON DELETE CASCADE,
    CONSTRAINT "across schemas" FOREIGN KEY (z) REFERENCES other.target (id) ON UPDATE SET NULL ON DELETE RESTRICT
);
CREATE TABLE event_ref (event_id bigint, event_at timestamptz,
    FOREIGN KEY (event_id, event_at) REFERENCES events (id, at) ON DELETE SET DEFAULT);
)sql";

template <class T>
std::vector<T> listed(Result<std::vector<T>> result) {
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
    return result.ok() ? std::move(result).value() : std::vector<T>{};
}

// The suite's own database (dropped at the end) holding the fixture, and both kinds' drivers.
class CatalogListingsTest : public testing::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto made = run(own_->simple_query(fixture_sql, [](const PGresult &) { return Result<void>(); }));
        ASSERT_TRUE(made.ok()) << made.message();
        postgres_ = std::dynamic_pointer_cast<PgDriver>(driver_);
        auto cockroach_config = config();
        cockroach_config.db_type = records::DbType::CockroachDb;
        auto cockroach = run(cockroachdb::CockroachDbDriver::connect(cockroach_config));
        ASSERT_TRUE(cockroach.ok()) << cockroach.message();
        cockroach_ = std::dynamic_pointer_cast<PgDriver>(std::move(cockroach).value());
    }

    void TearDown() override {
        postgres_.reset();
        cockroach_.reset();
        ScriptTest::TearDown();
    }

    std::shared_ptr<PgDriver> postgres_;
    std::shared_ptr<PgDriver> cockroach_;
};

TEST_F(CatalogListingsTest, TablesShowPartitioningInheritanceAndBounds) {
    using records::TableInfo;
    const auto table = [&](std::string name, std::string type, std::optional<std::string> parent,
                           std::optional<std::string> strategy, std::optional<std::string> bound,
                           std::optional<bool> is_default) {
        return TableInfo{std::move(name),  shop,       std::move(type), 0, std::move(parent), std::move(strategy),
                         std::move(bound), is_default, std::nullopt};
    };
    const std::string in_shop = shop + ".";
    // Names sort byte by byte: upper case first.
    std::vector<TableInfo> expected{
        table(items, "BASE TABLE", {}, {}, {}, {}),
        table("a view", "VIEW", {}, {}, {}, {}),
        table("animal", "BASE TABLE", {}, {}, {}, {}),
        table("child", "BASE TABLE", {}, {}, {}, {}),
        table("dög", "BASE TABLE", in_shop + "animal", {}, {}, {}),
        table("dög", "BASE TABLE", in_shop + "pet", {}, {}, {}),
        table("event_ref", "BASE TABLE", {}, {}, {}, {}),
        table("events", "BASE TABLE", {}, "range", {}, {}),
        table("events_2024_01", "BASE TABLE", in_shop + "events", {}, "2024-01-01 → 2024-02-01", false),
        table("events_noon", "BASE TABLE", in_shop + "events", {}, "2024-02-01 12:30:00 → 2024-03-01", false),
        table("events_rest", "BASE TABLE", in_shop + "events", {}, {}, true),
        table("node", "BASE TABLE", {}, {}, {}, {}),
        table("parent", "BASE TABLE", {}, {}, {}, {}),
        table("pet", "BASE TABLE", {}, {}, {}, {}),
        table("regions", "BASE TABLE", {}, "list", {}, {}),
        table("regions eu", "BASE TABLE", in_shop + "regions", "hash", "eu, us", false),
        table("regions eu 0", "BASE TABLE", in_shop + "regions eu", {}, "MOD 2 REM 0", false),
        table("regions eu 1", "BASE TABLE", in_shop + "regions eu", {}, "MOD 2 REM 1", false),
        table("scores", "BASE TABLE", {}, "range", {}, {}),
        table("scores_low", "BASE TABLE", in_shop + "scores", {}, "MINVALUE → 100", false),
    };

    // A table with two parents is listed once per parent, in no set order.
    const auto by_name_then_parent = [](std::vector<TableInfo> &tables) {
        EXPECT_TRUE(
            std::is_sorted(tables.begin(), tables.end(), [](const auto &a, const auto &b) { return a.name < b.name; }));
        std::stable_sort(tables.begin(), tables.end(), [](const auto &a, const auto &b) {
            return std::tie(a.name, a.parent_table) < std::tie(b.name, b.parent_table);
        });
    };
    auto tables = listed(run(postgres_->list_tables(database_, shop)));
    by_name_then_parent(tables);
    // Sizes depend on the server's pages; every relation has one, the view a size of 0.
    for (auto &listed_table : tables) {
        EXPECT_TRUE(listed_table.total_bytes.has_value()) << listed_table.name;
        listed_table.total_bytes.reset();
        // The estimate of a table never analysed is -1 from PostgreSQL 14 on, 0 before.
        EXPECT_LE(listed_table.row_count_estimate.value_or(1), 0) << listed_table.name;
        listed_table.row_count_estimate = 0;
    }
    EXPECT_EQ(to_json_text(tables), to_json_text(expected));

    // CockroachDB's listing has the names and kinds alone, each table once.
    expected.erase(
        std::unique(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.name == b.name; }),
        expected.end());
    auto plain = listed(run(cockroach_->list_tables(database_, shop)));
    ASSERT_EQ(plain.size(), expected.size());
    for (std::size_t at = 0; at < plain.size(); ++at) {
        EXPECT_EQ(plain[at].name, expected[at].name);
        EXPECT_EQ(plain[at].table_type, expected[at].table_type);
        EXPECT_TRUE(plain[at].row_count_estimate.has_value());
        EXPECT_FALSE(plain[at].total_bytes || plain[at].parent_table || plain[at].partition_strategy ||
                     plain[at].partition_bound || plain[at].is_default_partition)
            << plain[at].name;
    }
}

TEST_F(CatalogListingsTest, ColumnsCarryTypeTextKeysDefaultsAndGeneration) {
    auto columns = listed(run(postgres_->list_columns(database_, shop, items)));
    ASSERT_FALSE(columns.empty());
    // The serial's sequence call names the odd table; its exact quoting is the server's.
    ASSERT_TRUE(columns[0].default_value && columns[0].default_value->starts_with("nextval("));
    EXPECT_NE(columns[0].default_value->find("_id_seq"), std::string::npos);
    columns[0].default_value = "nextval(...)";
    using records::ColumnInfo;
    const std::vector<ColumnInfo> expected{
        {"id", "integer", false, true, "nextval(...)", 1, true},
        {"ident", "integer", false, false, std::nullopt, 2, true},
        {"label", "character varying(255)", false, false, std::nullopt, 3, false},
        // attnum 4 was the dropped column
        {"price", "numeric(10,2)", true, false, std::nullopt, 5, false},
        {"qty", "numeric(10)", true, false, std::nullopt, 6, false},
        {"free", "numeric", true, false, std::nullopt, 7, false},
        {"total", "numeric", true, false, std::nullopt, 8, true},
        {"Naïve \"col\"", "integer", true, false, "7", 9, false},
        {"tags", "ARRAY", true, false, std::nullopt, 10, false},
        {"feeling", "USER-DEFINED", true, false, std::nullopt, 11, false},
        {"ch", "character(3)", true, false, std::nullopt, 12, false},
    };
    EXPECT_EQ(to_json_text(columns), to_json_text(expected));

    // The schema-wide form groups the same rows by table.
    auto pool = run(postgres_->pool_for_database(database_));
    ASSERT_TRUE(pool.ok()) << pool.message();
    auto by_table = run(postgres::list_schema_columns(*pool, shop));
    ASSERT_TRUE(by_table.ok()) << by_table.message();
    auto grouped = by_table->at(items);
    grouped[0].default_value = "nextval(...)";
    EXPECT_EQ(to_json_text(grouped), to_json_text(expected));
    EXPECT_EQ(to_json_text(by_table->at("parent")),
              R"([{"name":"a","data_type":"integer","is_nullable":false,"is_primary_key":true,"default_value":null,)"
              R"("ordinal_position":1,"is_auto_generated":false},{"name":"b","data_type":"integer",)"
              R"("is_nullable":false,"is_primary_key":true,"default_value":null,"ordinal_position":2,)"
              R"("is_auto_generated":false}])");
    EXPECT_EQ(by_table->count("a view"), 1U);
    EXPECT_EQ(by_table->count("target"), 0U);  // another schema's
}

TEST_F(CatalogListingsTest, IndexesListTheirKeyColumnsThenTheIncludedOnes) {
    // Names sort byte by byte: upper case first.
    const std::string expected =
        R"([{"name":"Ordér \"items\"_pkey","columns":["id"],"is_unique":true,"index_type":"btree"},)"
        R"({"name":"by_gin","columns":["tags"],"is_unique":false,"index_type":"gin"},)"
        R"({"name":"by_hash","columns":["label"],"is_unique":false,"index_type":"hash"},)"
        R"({"name":"expression_and_column","columns":["price"],"is_unique":false,"index_type":"btree"},)"
        R"({"name":"uniq qty label","columns":["qty","label"],"is_unique":true,"index_type":"btree"},)"
        R"({"name":"with include","columns":["Naïve \"col\"","ch","price"],"is_unique":false,"index_type":"btree"}])";
    for (const auto &driver : {postgres_, cockroach_})
        EXPECT_EQ(to_json_text(listed(run(driver->list_indexes(database_, shop, items)))), expected);
}

TEST_F(CatalogListingsTest, ForeignKeysPairTheirColumnsInKeyOrder) {
    const std::string across_schemas_key =
        R"({"name":"across schemas","column":"z","referenced_table":"target","referenced_column":"id",)"
        R"("on_delete":"RESTRICT","on_update":"SET NULL"},)";
    const std::string child_keys_in_schema =
        R"({"name":"two columns","column":"x","referenced_table":"parent","referenced_column":"b",)"
        R"("on_delete":"CASCADE","on_update":"NO ACTION"},)"
        R"({"name":"two columns","column":"y","referenced_table":"parent","referenced_column":"a",)"
        R"("on_delete":"CASCADE","on_update":"NO ACTION"}])";
    const std::string child_keys = "[" + across_schemas_key + child_keys_in_schema;
    // The key to a partitioned table is listed once, not once per partition.
    const std::string event_ref_keys =
        R"([{"name":"event_ref_event_id_event_at_fkey","column":"event_id","referenced_table":"events",)"
        R"("referenced_column":"id","on_delete":"SET DEFAULT","on_update":"NO ACTION"},)"
        R"({"name":"event_ref_event_id_event_at_fkey","column":"event_at","referenced_table":"events",)"
        R"("referenced_column":"at","on_delete":"SET DEFAULT","on_update":"NO ACTION"}])";
    const std::string node_key = R"({"name":"node_parent_id_fkey","column":"parent_id","referenced_table":"node",)"
                                 R"("referenced_column":"id","on_delete":"NO ACTION","on_update":"NO ACTION"})";
    // A partition's copy of its parent's key is its own.
    const std::string events_key = R"({"name":"events_node_id_fkey","column":"node_id","referenced_table":"node",)"
                                   R"("referenced_column":"id","on_delete":"NO ACTION","on_update":"NO ACTION"})";
    for (const auto &driver : {postgres_, cockroach_}) {
        const auto keys_of = [&](const std::string &table) {
            return to_json_text(listed(run(driver->list_foreign_keys(database_, shop, table))));
        };
        EXPECT_EQ(keys_of("child"), child_keys);
        EXPECT_EQ(keys_of("event_ref"), event_ref_keys);
        EXPECT_EQ(keys_of("node"), "[" + node_key + "]");
        EXPECT_EQ(keys_of("events_2024_01"), "[" + events_key + "]");
        EXPECT_EQ(keys_of("parent"), "[]");
    }

    auto pool = run(postgres_->pool_for_database(database_));
    ASSERT_TRUE(pool.ok()) << pool.message();
    auto by_table = run(list_schema_foreign_keys(*pool, shop));
    ASSERT_TRUE(by_table.ok()) << by_table.message();
    std::vector<std::string> tables;
    for (const auto &[table, keys] : *by_table) tables.push_back(table);
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"child", "event_ref", "events", "events_2024_01", "events_noon",
                                                "events_rest", "node"}));
    // The schema's listing (the diagram's) leaves out the key into another schema.
    EXPECT_EQ(to_json_text(by_table->at("child")), "[" + child_keys_in_schema);
    EXPECT_EQ(to_json_text(by_table->at("event_ref")), event_ref_keys);
}

TEST_F(CatalogListingsTest, ReferencedByNamesEveryReferencingSchemaAndTable) {
    const auto row = [](std::string_view name, std::string_view schema, std::string_view table, std::string_view column,
                        std::string_view referenced, std::string_view on_delete, std::string_view on_update) {
        return to_json_text(records::ReferencedByInfo{std::string(name), std::string(schema), std::string(table),
                                                      std::string(column), std::string(referenced),
                                                      std::string(on_delete), std::string(on_update)});
    };
    const auto node_ref = [&](std::string_view table, std::string_view name, std::string_view column) {
        return row(name, shop, table, column, "id", "NO ACTION", "NO ACTION");
    };
    const std::string target_referrers = "[" + row("across schemas", shop, "child", "z", "id", "RESTRICT", "SET NULL") +
                                         "]";
    const std::string parent_referrers = "[" + row("two columns", shop, "child", "x", "b", "CASCADE", "NO ACTION") +
                                         "," + row("two columns", shop, "child", "y", "a", "CASCADE", "NO ACTION") +
                                         "]";
    // Every partition's copy of the key is listed, and the table that references itself.
    const std::string node_referrers = "[" + node_ref("events", "events_node_id_fkey", "node_id") + "," +
                                       node_ref("events_2024_01", "events_node_id_fkey", "node_id") + "," +
                                       node_ref("events_noon", "events_node_id_fkey", "node_id") + "," +
                                       node_ref("events_rest", "events_node_id_fkey", "node_id") + "," +
                                       node_ref("node", "node_parent_id_fkey", "parent_id") + "]";
    for (const auto &driver : {postgres_, cockroach_}) {
        const auto referrers = [&](const std::string &schema, const std::string &table) {
            return to_json_text(listed(run(driver->list_referenced_by(database_, schema, table))));
        };
        EXPECT_EQ(referrers("other", "target"), target_referrers);
        EXPECT_EQ(referrers(shop, "parent"), parent_referrers);
        EXPECT_EQ(referrers(shop, "node"), node_referrers);
        EXPECT_EQ(referrers(shop, "child"), "[]");
    }
}

TEST_F(CatalogListingsTest, MissingSchemasAndTablesListNothingAndAPoolFailureComesFirst) {
    for (const auto &[schema, table] : {std::pair<std::string, std::string>{"no such schema", items},
                                        {shop, "no such table"},
                                        {"'; DROP TABLE node; --", "x\" OR 1=1 --"}}) {
        SCOPED_TRACE(schema + " / " + table);
        for (const auto &driver : {postgres_, cockroach_}) {
            if (schema != shop) {
                EXPECT_EQ(listed(run(driver->list_tables(database_, schema))).size(), 0U);
            }
            EXPECT_EQ(listed(run(driver->list_indexes(database_, schema, table))).size(), 0U);
            EXPECT_EQ(listed(run(driver->list_foreign_keys(database_, schema, table))).size(), 0U);
            EXPECT_EQ(listed(run(driver->list_referenced_by(database_, schema, table))).size(), 0U);
        }
        EXPECT_EQ(listed(run(postgres_->list_columns(database_, schema, table))).size(), 0U);
    }
    EXPECT_EQ(listed(run(postgres_->list_columns(database_, shop, "node"))).size(), 2U);  // the fixture stands

    const std::string missing = database_ + "_missing";
    const std::string gone = fmt::format("error returned from database: database \"{}\" does not exist", missing);
    for (const auto &driver : {postgres_, cockroach_}) {
        EXPECT_EQ(run(driver->list_tables(missing, shop)).message(), gone);
        EXPECT_EQ(run(driver->list_columns(missing, shop, items)).message(), gone);
        EXPECT_EQ(run(driver->list_indexes(missing, shop, items)).message(), gone);
        EXPECT_EQ(run(driver->list_foreign_keys(missing, shop, items)).message(), gone);
        EXPECT_EQ(run(driver->list_referenced_by(missing, shop, items)).message(), gone);
    }
}

}  // namespace
}  // namespace morvex::db::pg_common
