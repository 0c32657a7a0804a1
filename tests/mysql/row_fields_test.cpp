// The catalog listings without a server: the reading of their rows (required and optional
// columns, the types a value is taken from), which EXTRA texts mark a column the server fills, the
// grouping and byte order of SHOW INDEX rows, the quoting of its statement, and the join of
// foreign-key columns with their rules. MySQL and TiDB type some catalog columns otherwise than
// MariaDB; rows made here stand for theirs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/mysql_common/catalog.hpp"
#include "db/mysql_common/foreign_keys.hpp"
#include "db/mysql_common/indexes.hpp"
#include "db/mysql_common/row_fields.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::to_json_text;
using Cell = std::optional<std::string>;

// Character collation given to the text columns below. Together with the absent binary flag, it is
// what sets them apart from byte strings, because both kinds share var_string_type.
constexpr std::uint32_t utf8mb4_collation = 45;

ResultColumn text_column(std::string name) { return {std::move(name), {var_string_type, 0, utf8mb4_collation, 256}}; }
// Same wire type and length as text_column; only the flag and the collation say that the cell
// holds bytes. A reader that looked at the type code alone would take these cells for text, which
// the byte-string cases below rule out.
ResultColumn bytes_column(std::string name) {
    return {std::move(name), {var_string_type, binary_flag, binary_collation, 256}};
}
// Signedness lives in the flag alone: a signed and an unsigned column carry the same digits in
// their cells, so a reader has to look at the column before it converts the text.
ResultColumn bigint_column(std::string name) { return {std::move(name), {longlong_type, 0, binary_collation, 21}}; }
ResultColumn unsigned_bigint_column(std::string name) {
    return {std::move(name), {longlong_type, unsigned_flag, binary_collation, 21}};
}

// The columns of a column listing's row, COLUMN_DEFAULT and EXTRA of the given kinds.
std::vector<ResultColumn> column_row_columns(ResultColumn column_default, ResultColumn extra) {
    // The order here fixes the order of the cells in the rows that use it: name, type, nullable,
    // key, default, position, extra. A column moved here without its cells would pair values with
    // the wrong names.
    return {text_column("COLUMN_NAME"),
            text_column("DATA_TYPE"),
            text_column("IS_NULLABLE"),
            text_column("COLUMN_KEY"),
            std::move(column_default),
            bigint_column("ORDINAL_POSITION"),
            std::move(extra)};
}

TEST(MySqlCatalogShaping, TheSchemaOfADatabaseIsTheDatabaseUnchecked) {
    // The call gets no connection, so it has nothing to check a name against. Empty, unknown and
    // quote-bearing names each come back unchanged as the single record.
    for (const std::string name : {"", "no such database", "we`ird 'db'"}) {
        const auto schemas = list_schemas(name);
        ASSERT_EQ(schemas.size(), 1u);
        EXPECT_EQ(schemas[0].name, name);
    }
}

TEST(MySqlCatalogRows, TableRowsTakeTheEstimateFromSignedAndUnsignedIntegers) {
    struct Case {
        const char *label;
        ResultColumn estimate_column;
        Cell estimate;
        std::optional<std::int64_t> read;
    };
    // 9223372036854775807 is 2^63 - 1, the largest value the signed result can hold. One more
    // still fits the unsigned column, but it is read as no estimate rather than wrapping to a
    // negative number. The text column gives none either, although its cell holds the same "42"
    // that the integer columns yield.
    const Case cases[] = {
        {"signed", bigint_column("TABLE_ROWS"), "42", 42},
        {"unsigned, as MariaDB and MySQL type it", unsigned_bigint_column("TABLE_ROWS"), "42", 42},
        {"unsigned at the signed limit", unsigned_bigint_column("TABLE_ROWS"), "9223372036854775807",
         9223372036854775807},
        {"unsigned beyond the signed limit", unsigned_bigint_column("TABLE_ROWS"), "9223372036854775808", std::nullopt},
        {"NULL, as for a view", unsigned_bigint_column("TABLE_ROWS"), std::nullopt, std::nullopt},
        {"a text column", text_column("TABLE_ROWS"), "42", std::nullopt},
    };
    for (const auto &c : cases) {
        const Rows rows{{text_column("TABLE_NAME"), text_column("TABLE_TYPE"), c.estimate_column},
                        {{"orders", "BASE TABLE", c.estimate}}};
        // The schema comes from this argument, as the row has no column for it. An estimate that
        // cannot be read leaves only that field empty: the row itself must still succeed in the
        // NULL, overflow and text cases.
        const auto table = table_info_from_row(rows, 0, "shop");
        ASSERT_TRUE(table) << c.label << ": " << table.error().message;
        EXPECT_EQ(table->row_count_estimate, c.read) << c.label;
        // Comparing the written JSON covers name, schema, type and estimate together, including
        // how an absent estimate is written.
        EXPECT_EQ(to_json_text(*table), to_json_text(records::TableInfo{"orders", "shop", "BASE TABLE", c.read}))
            << c.label;
    }
}

TEST(MySqlCatalogRows, ColumnRowsMapByExactTextsAndReadOptionalColumnsLeniently) {
    struct Case {
        const char *label;
        std::vector<ResultColumn> columns;
        std::vector<Cell> row;
        records::ColumnInfo expected;
    };
    // The two layouts differ only in the kind of COLUMN_DEFAULT and EXTRA. Those two are the
    // optional columns: as byte strings they are read as absent instead of failing the row.
    const auto plain = column_row_columns(text_column("COLUMN_DEFAULT"), text_column("EXTRA"));
    const auto byte_strings = column_row_columns(bytes_column("COLUMN_DEFAULT"), bytes_column("EXTRA"));
    // The expected fields run name, type, nullable, primary key, default, position, server-filled.
    // Only the exact texts "YES" and "PRI" set their flags, so "yes", "UNI" and "MUL" leave them
    // false. An empty default stays "" and is kept apart from NULL. In the byte-string case "0x00"
    // becomes no default, and "auto_increment" does not mark the column as filled.
    const Case cases[] = {
        {"auto-increment key",
         plain,
         {"id", "int", "NO", "PRI", std::nullopt, "1", "auto_increment"},
         {"id", "int", false, true, std::nullopt, 1, true}},
        {"nullable with an empty default",
         plain,
         {"note", "varchar", "YES", "", "", "2", ""},
         {"note", "varchar", true, false, "", 2, false}},
        {"lower-case yes and a unique key",
         plain,
         {"code", "char", "yes", "UNI", "'x'", "3", std::nullopt},
         {"code", "char", false, false, "'x'", 3, false}},
        {"generated, indexed",
         plain,
         {"total", "decimal", "YES", "MUL", std::nullopt, "4", "STORED GENERATED"},
         {"total", "decimal", true, false, std::nullopt, 4, true}},
        {"default and extra that are not text",
         byte_strings,
         {"raw", "blob", "NO", "", "0x00", "5", "auto_increment"},
         {"raw", "blob", false, false, std::nullopt, 5, false}},
    };
    for (const auto &c : cases) {
        const Rows rows{c.columns, {c.row}};
        const auto column = column_info_from_row(rows, 0);
        ASSERT_TRUE(column) << c.label << ": " << column.error().message;
        EXPECT_EQ(to_json_text(*column), to_json_text(c.expected)) << c.label;
    }
}

TEST(MySqlCatalogRows, ARequiredColumnThatCannotBeReadFailsTheListing) {
    struct Case {
        const char *label;
        std::vector<ResultColumn> columns;
        Cell name;
        const char *error;
    };
    // The message names the wanted column and then the reason. The last case shows that columns
    // are looked up by exact case: a result with schema_name has no SCHEMA_NAME.
    const Case cases[] = {
        {"NULL",
         {text_column("SCHEMA_NAME")},
         std::nullopt,
         "error occurred while decoding column \"SCHEMA_NAME\": unexpected NULL"},
        {"a byte string",
         {bytes_column("SCHEMA_NAME")},
         "shop",
         "error occurred while decoding column \"SCHEMA_NAME\": expected a character string, the server sent "
         "VARBINARY"},
        {"missing",
         {text_column("schema_name")},
         "shop",
         "error occurred while decoding column \"SCHEMA_NAME\": the result has no such column"},
    };
    for (const auto &c : cases) {
        // Two rows, so that the NULL case has a readable one first: "mysql" could be listed, yet
        // the failure of the second row discards the whole listing. For the byte string and the
        // missing column, the first row already fails.
        const Rows rows{c.columns, {{"mysql"}, {c.name}}};
        const auto listed = records_from_rows(rows, database_info_from_row);
        ASSERT_FALSE(listed) << c.label;
        EXPECT_EQ(listed.error().message, c.error) << c.label;
    }
    // The same reader over readable rows, to show that the failures above come from the cells and
    // not from the setup. Row order is kept.
    const Rows readable{{text_column("SCHEMA_NAME")}, {{"mysql"}, {"shop"}}};
    EXPECT_EQ(to_json_text(records_from_rows(readable, database_info_from_row).value()),
              R"([{"name":"mysql"},{"name":"shop"}])");
}

TEST(MySqlCatalogRows, IndexRowsCountAsUniqueOnlyForASignedZero) {
    struct Case {
        const char *label;
        ResultColumn non_unique_column;
        Cell non_unique;
        ResultColumn type_column;
        Cell type;
        IndexKeyPart expected;
    };
    // An index counts as unique only when Non_unique is read as a signed integer equal to 0; NULL
    // and an unsigned 0 both fall to not unique. Index_type falls back to "BTREE" when it is NULL
    // or a byte string, which is why the "SPATIAL" cell is expected as "BTREE".
    const Case cases[] = {
        {"unique", bigint_column("Non_unique"), "0", text_column("Index_type"), "HASH", {"k", "c", true, "HASH"}},
        {"not unique", bigint_column("Non_unique"), "1", text_column("Index_type"), "BTREE", {"k", "c", false, "BTREE"}},
        {"NULL",
         bigint_column("Non_unique"),
         std::nullopt,
         text_column("Index_type"),
         std::nullopt,
         {"k", "c", false, "BTREE"}},
        {"unsigned zero",
         unsigned_bigint_column("Non_unique"),
         "0",
         bytes_column("Index_type"),
         "SPATIAL",
         {"k", "c", false, "BTREE"}},
    };
    for (const auto &c : cases) {
        const Rows rows{{text_column("Key_name"), text_column("Column_name"), c.non_unique_column, c.type_column},
                        {{"k", "c", c.non_unique, c.type}}};
        const auto parts = index_key_parts_from_rows(rows);
        ASSERT_TRUE(parts) << c.label << ": " << parts.error().message;
        // Must stop the test on a mismatch, because front() on an empty vector is undefined. Only
        // uniqueness and type are compared; the key and column names in the expected parts are
        // there to fill the struct.
        ASSERT_EQ(parts->size(), 1u) << c.label;
        EXPECT_EQ(parts->front().unique, c.expected.unique) << c.label;
        EXPECT_EQ(parts->front().index_type, c.expected.index_type) << c.label;
    }
}

// MySQL lists a key part over an expression with a NULL Column_name: there is no column to show.
TEST(MySqlCatalogRows, KeyPartsOverExpressionsAreLeftOut) {
    // The columns stand in another order than in the test above, since they are found by name and
    // not by position. Of the four rows the two with a NULL Column_name are dropped:
    // only_expression disappears entirely, while mixed survives with "label" and takes its
    // uniqueness from that remaining row.
    const Rows rows{
        {text_column("Key_name"), bigint_column("Non_unique"), text_column("Column_name"), text_column("Index_type")},
        {{"PRIMARY", "0", "id", "BTREE"},
         {"only_expression", "1", std::nullopt, "BTREE"},
         {"mixed", "0", std::nullopt, "BTREE"},
         {"mixed", "0", "label", "BTREE"}}};
    const auto parts = index_key_parts_from_rows(rows);
    ASSERT_TRUE(parts) << parts.error().message;
    const std::vector<records::IndexInfo> expected = {
        {"PRIMARY", {"id"}, true, "BTREE"},
        {"mixed", {"label"}, true, "BTREE"},
    };
    EXPECT_EQ(to_json_text(group_index_key_parts(*parts)), to_json_text(expected));

    // A NULL Key_name is an error, whereas a NULL Column_name only skips its row: without a name a
    // key part cannot be assigned to an index.
    const Rows nameless{{text_column("Key_name"), text_column("Column_name")}, {{std::nullopt, "id"}}};
    const auto failed = index_key_parts_from_rows(nameless);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "error occurred while decoding column \"Key_name\": unexpected NULL");
}

TEST(MySqlCatalogRows, ALaterRuleRowOfAConstraintReplacesTheEarlier) {
    // Three rows make two entries, because the rules are kept by constraint name. The third row
    // replaces both rules of "fk", turning CASCADE/CASCADE into SET NULL/RESTRICT, and leaves
    // "other" as it was.
    const Rows rows{{text_column("CONSTRAINT_NAME"), text_column("DELETE_RULE"), text_column("UPDATE_RULE")},
                    {{"fk", "CASCADE", "CASCADE"}, {"other", "NO ACTION", "SET NULL"}, {"fk", "SET NULL", "RESTRICT"}}};
    const auto rules = referential_rules_from_rows(rows);
    ASSERT_TRUE(rules) << rules.error().message;
    ASSERT_EQ(rules->size(), 2u);
    EXPECT_EQ(rules->at("fk").on_delete, "SET NULL");
    EXPECT_EQ(rules->at("fk").on_update, "RESTRICT");
    EXPECT_EQ(rules->at("other").on_update, "SET NULL");
}

TEST(MySqlCatalogShaping, ExtraMarksServerFilledColumnsCaseSensitively) {
    struct Case {
        const char *extra;
        bool filled;
    };
    // The marks are matched as parts of a longer text, so auto_increment counts behind an ON
    // UPDATE clause too. DEFAULT_GENERATED contains GENERATED but neither "VIRTUAL GENERATED" nor
    // "STORED GENERATED", so it must stay false.
    const Case cases[] = {
        {"auto_increment", true},
        {"VIRTUAL GENERATED", true},
        {"STORED GENERATED", true},
        {"on update current_timestamp() auto_increment", true},
        {"", false},
        {"DEFAULT_GENERATED", false},
        {"on update current_timestamp()", false},
        {"AUTO_INCREMENT", false},
        {"virtual generated", false},
        {"Stored Generated", false},
        {"auto_incremen", false},
    };
    for (const auto &c : cases) EXPECT_EQ(is_auto_generated_extra(c.extra), c.filled) << c.extra;
}

TEST(MySqlCatalogShaping, ShowIndexQuotesDatabaseAndTable) {
    // The two names are quoted separately, so a dot inside a name stays part of it. A backtick is
    // doubled within its quotes: the table "`" becomes four backticks, one opening, two for the
    // character and one closing. A single quote needs no change.
    EXPECT_EQ(show_index_statement("shop", "orders"), "SHOW INDEX FROM `shop`.`orders`");
    EXPECT_EQ(show_index_statement("we`ird", "it's"), "SHOW INDEX FROM `we``ird`.`it's`");
    EXPECT_EQ(show_index_statement("a.b", "`"), "SHOW INDEX FROM `a.b`.````");
}

TEST(MySqlCatalogShaping, IndexRowsGroupByNameInRowOrderAndSortByBytes) {
    const std::vector<IndexKeyPart> rows = {
        {"idx_a", "a", false, "BTREE"},
        {"PRIMARY", "id", true, "BTREE"},
        {"by_ba", "b", true, "HASH"},
        // Later rows of an index add their column only: their uniqueness and type are not read.
        {"by_ba", "a", false, "FULLTEXT"},
        {"UQ_x", "x", true, "BTREE"},
        {"Idx", "c", false, "BTREE"},
        {"idx", "d", false, "BTREE"},
        {"ä_index", "e", false, "BTREE"},
        {"idx_a_longer", "f", false, "BTREE"},
    };
    // Plain byte order puts capitals before lower case and a name before its longer forms: Idx,
    // PRIMARY, UQ_x, by_ba, idx, idx_a, idx_a_longer. The UTF-8 bytes of "ä" lie above ASCII, so
    // that index comes last. Idx and idx stay two indexes, and by_ba keeps its columns as b, a
    // because only the indexes are sorted.
    const std::vector<records::IndexInfo> expected = {
        {"Idx", {"c"}, false, "BTREE"},          {"PRIMARY", {"id"}, true, "BTREE"}, {"UQ_x", {"x"}, true, "BTREE"},
        {"by_ba", {"b", "a"}, true, "HASH"},     {"idx", {"d"}, false, "BTREE"},     {"idx_a", {"a"}, false, "BTREE"},
        {"idx_a_longer", {"f"}, false, "BTREE"}, {"ä_index", {"e"}, false, "BTREE"},
    };
    EXPECT_EQ(to_json_text(group_index_key_parts(rows)), to_json_text(expected));
    EXPECT_TRUE(group_index_key_parts({}).empty());
}

TEST(MySqlCatalogShaping, ForeignKeyColumnsTakeTheirConstraintsRules) {
    std::vector<records::ForeignKeyInfo> key_columns = {
        {"fk_pair", "a", "parent", "x", "", ""},
        {"fk_pair", "b", "parent", "y", "", ""},
        {"fk_ruleless", "c", "other", "id", "", ""},
        {"FK_PAIR", "d", "third", "id", "", ""},
    };
    const ReferentialRules rules = {
        {"fk_pair", {"CASCADE", "SET NULL"}},
        {"fk_unused", {"NO ACTION", "NO ACTION"}},
        {"FK_PAIR", {"SET DEFAULT", "NO ACTION"}},
    };
    // Fills in the rules in place and neither adds nor removes entries: both columns of fk_pair
    // get the same rules, and fk_unused leaves no trace. Names are matched with their case, so
    // FK_PAIR has its own rules. A constraint without an entry gets RESTRICT for both.
    attach_referential_rules(key_columns, rules);
    const std::vector<records::ForeignKeyInfo> expected = {
        {"fk_pair", "a", "parent", "x", "CASCADE", "SET NULL"},
        {"fk_pair", "b", "parent", "y", "CASCADE", "SET NULL"},
        {"fk_ruleless", "c", "other", "id", "RESTRICT", "RESTRICT"},
        {"FK_PAIR", "d", "third", "id", "SET DEFAULT", "NO ACTION"},
    };
    EXPECT_EQ(to_json_text(key_columns), to_json_text(expected));
}

}  // namespace
}  // namespace morvex::db::mysql_common
