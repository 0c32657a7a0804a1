// The catalog listings' answers: every key present in wire order, absent optionals as null, nested
// records written in place, empty lists as [].
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "records/catalog_results.hpp"
#include "records/json_write.hpp"

namespace morvex::records {
namespace {

// Compares the JSON written for catalog records with exact expected strings, which pins key order,
// nulls and the lack of spaces. A case holds a label, the text already made by to_json_text and
// the expected literal, and expect_golden walks the list. The written text is held by value
// because to_json_text's result is a temporary, while the two pointers refer to string literals
// that live for the whole run. The schema graph is one large text, so its test compares directly.
struct Golden {
    const char *label;
    std::string written;
    const char *expected;
};

// EXPECT_EQ records a mismatch and lets the loop go on, so one run reports all the failing cases
// by label. Comparing a std::string with a const char * goes by content, not by address.
void expect_golden(const std::vector<Golden> &cases) {
    for (const auto &c : cases) EXPECT_EQ(c.written, c.expected) << c.label;
}

// Names three of the nine members and leaves the others at their defaults, which the first Tables
// case expects as null. The schema graph test uses the same record, so a change here alters the
// expected text in both tests.
TableInfo plain_table() { return {.name = "orders", .schema = "public", .table_type = "BASE TABLE"}; }

TEST(CatalogResults, Tables) {
    // is_default_partition holds false on purpose: an optional that holds false must be written as
    // false, and only an empty one as null. total_bytes is the largest 64-bit signed value; a
    // detour through a double would round 9223372036854775807 up to 9223372036854775808 and fail
    // the comparison.
    TableInfo partition{.name = "orders_2024",
                        .schema = "sales",
                        .table_type = "TABLE",
                        .row_count_estimate = 42,
                        .parent_table = "orders",
                        .partition_strategy = "range",
                        .partition_bound = "FOR VALUES FROM ('2024-01-01') TO ('2025-01-01')",
                        .is_default_partition = false,
                        .total_bytes = std::numeric_limits<std::int64_t>::max()};
    // The partition_bound line needs the raw string delimiter ~ because its text contains a
    // closing parenthesis followed by a quote, which would end a plain raw string early.
    expect_golden({
        {"no partition: all nine keys, the missing ones null", to_json_text(plain_table()),
         R"({"name":"orders","schema":"public","table_type":"BASE TABLE","row_count_estimate":null,)"
         R"("parent_table":null,"partition_strategy":null,"partition_bound":null,)"
         R"("is_default_partition":null,"total_bytes":null})"},
        {"partition with every member", to_json_text(partition),
         R"({"name":"orders_2024","schema":"sales","table_type":"TABLE","row_count_estimate":42,)"
         R"("parent_table":"orders","partition_strategy":"range",)"
         R"~("partition_bound":"FOR VALUES FROM ('2024-01-01') TO ('2025-01-01')",)~"
         R"("is_default_partition":false,"total_bytes":9223372036854775807})"},
    });
}

TEST(CatalogResults, ColumnsIndexesAndKeys) {
    // The default is an SQL expression and must come out as a JSON string, with its single quotes
    // and colons unchanged.
    ColumnInfo id{.name = "id",
                  .data_type = "bigint",
                  .is_nullable = false,
                  .is_primary_key = true,
                  .default_value = "nextval('orders_id_seq'::regclass)",
                  .ordinal_position = 1,
                  .is_auto_generated = true};
    // Leaves out is_primary_key, default_value and is_auto_generated. The expected text still has
    // all seven keys: the plain flags appear as false, while the optional default appears as null.
    ColumnInfo note{.name = "note", .data_type = "text", .is_nullable = true, .ordinal_position = 7};
    // The second index lists b before a, and the writer must not sort them, because column order
    // is part of what an index is. It also leaves is_unique out and expects false. The two foreign
    // key records use different keys for the constraint: "name" on the referencing side and
    // "constraint_name" in the referenced-by record, so a reader of one form cannot be reused for
    // the other.
    expect_golden({
        {"column with default", to_json_text(id),
         R"({"name":"id","data_type":"bigint","is_nullable":false,"is_primary_key":true,)"
         R"~("default_value":"nextval('orders_id_seq'::regclass)","ordinal_position":1,"is_auto_generated":true})~"},
        {"column without default", to_json_text(note),
         R"({"name":"note","data_type":"text","is_nullable":true,"is_primary_key":false,)"
         R"("default_value":null,"ordinal_position":7,"is_auto_generated":false})"},
        {"index over one column",
         to_json_text(IndexInfo{.name = "orders_pkey", .columns = {"id"}, .is_unique = true, .index_type = "btree"}),
         R"({"name":"orders_pkey","columns":["id"],"is_unique":true,"index_type":"btree"})"},
        {"index columns in index order",
         to_json_text(IndexInfo{.name = "ix", .columns = {"b", "a"}, .index_type = "hash"}),
         R"({"name":"ix","columns":["b","a"],"is_unique":false,"index_type":"hash"})"},
        {"foreign key",
         to_json_text(ForeignKeyInfo{.name = "fk_customer",
                                     .column = "customer_id",
                                     .referenced_table = "customers",
                                     .referenced_column = "id",
                                     .on_delete = "CASCADE",
                                     .on_update = "NO ACTION"}),
         R"({"name":"fk_customer","column":"customer_id","referenced_table":"customers",)"
         R"("referenced_column":"id","on_delete":"CASCADE","on_update":"NO ACTION"})"},
        {"referenced by",
         to_json_text(ReferencedByInfo{.constraint_name = "fk_order",
                                       .referencing_schema = "sales",
                                       .referencing_table = "order_lines",
                                       .referencing_column = "order_id",
                                       .referenced_column = "id",
                                       .on_delete = "RESTRICT",
                                       .on_update = "SET NULL"}),
         R"({"constraint_name":"fk_order","referencing_schema":"sales","referencing_table":"order_lines",)"
         R"("referencing_column":"order_id","referenced_column":"id","on_delete":"RESTRICT","on_update":"SET NULL"})"},
    });
}

TEST(CatalogResults, NamesRoutinesAndTriggers) {
    // The vector's element type is spelled out so that the inner braces each build one record. The
    // databases keep their given order, postgres before app, which a sorting writer would reverse.
    // A list with no elements is written as [] and not as null, so a reader can loop over it
    // without a separate check.
    expect_golden({
        {"databases", to_json_text(std::vector<DatabaseInfo>{{"postgres"}, {"app"}}),
         R"([{"name":"postgres"},{"name":"app"}])"},
        {"schemas share the database form", to_json_text(std::vector<SchemaInfo>{{"public"}}),
         R"([{"name":"public"}])"},
        {"empty listing", to_json_text(std::vector<SchemaInfo>{}), "[]"},
        {"function",
         to_json_text(FunctionInfo{.name = "total_of",
                                   .schema = "public",
                                   .return_type = "numeric",
                                   .language = "plpgsql",
                                   .kind = "FUNCTION"}),
         R"({"name":"total_of","schema":"public","return_type":"numeric","language":"plpgsql","kind":"FUNCTION"})"},
        {"trigger",
         to_json_text(TriggerInfo{.name = "touch", .table_name = "orders", .event = "UPDATE", .timing = "BEFORE"}),
         R"({"name":"touch","table_name":"orders","event":"UPDATE","timing":"BEFORE"})"},
    });
}

TEST(CatalogResults, SchemaGraphNestsRecordsInPlace) {
    // The two tables mirror each other: orders has a column but no foreign keys, lines has a
    // foreign key but no columns. Both lists are thus checked filled and empty within one
    // document.
    std::vector<SchemaGraphTable> graph{
        {.table = plain_table(),
         .columns = {{.name = "id", .data_type = "int", .is_primary_key = true, .ordinal_position = 1}},
         .foreign_keys = {}},
        {.table = {.name = "lines", .schema = "public", .table_type = "BASE TABLE"},
         .columns = {},
         .foreign_keys = {{.name = "fk",
                           .column = "order_id",
                           .referenced_table = "orders",
                           .referenced_column = "id",
                           .on_delete = "NO ACTION",
                           .on_update = "NO ACTION"}}},
    };
    // The table record stays under its own "table" key and is not merged with the lists beside it.
    // Nested records follow the same rules as lone ones: is_nullable is not set for id, yet it is
    // written as false. A key added to TableInfo changes this text in two places, as well as both
    // cases of the Tables test.
    EXPECT_EQ(
        to_json_text(graph),
        R"([{"table":{"name":"orders","schema":"public","table_type":"BASE TABLE","row_count_estimate":null,)"
        R"("parent_table":null,"partition_strategy":null,"partition_bound":null,"is_default_partition":null,)"
        R"("total_bytes":null},"columns":[{"name":"id","data_type":"int","is_nullable":false,)"
        R"("is_primary_key":true,"default_value":null,"ordinal_position":1,"is_auto_generated":false}],)"
        R"("foreign_keys":[]},)"
        R"({"table":{"name":"lines","schema":"public","table_type":"BASE TABLE","row_count_estimate":null,)"
        R"("parent_table":null,"partition_strategy":null,"partition_bound":null,"is_default_partition":null,)"
        R"("total_bytes":null},"columns":[],"foreign_keys":[{"name":"fk","column":"order_id",)"
        R"("referenced_table":"orders","referenced_column":"id","on_delete":"NO ACTION","on_update":"NO ACTION"}]}])");
}

}  // namespace
}  // namespace morvex::records
