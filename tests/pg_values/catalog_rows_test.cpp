// The catalog listings' pure parts: partition bound texts, column type texts and generated
// columns, and the row mappers of both kinds on rows made without a server (CockroachDB's among
// them, whose rows no server here can send).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/cockroachdb/columns.hpp"
#include "db/pg_common/catalog_tables.hpp"
#include "db/pg_common/column_info.hpp"
#include "db/pg_common/partition_bound.hpp"
#include "db/pg_common/values.hpp"
#include "db/postgres/columns.hpp"
#include "made_reply.hpp"
#include "records/json_write.hpp"

namespace morvex::db::pg_common {
namespace {

using records::to_json_text;
using testing::ColumnSpec;
using testing::make_reply;
using testing::ValueText;

// The type OID of text in PostgreSQL's catalog, which is also the type a ColumnSpec gets when a
// test names none.
constexpr Oid text_oid = 25;
// The type OID of name[], the array type under which the list tests below hand over their column
// names. The reader goes by this number, so the same characters sent as text_oid are refused.
constexpr Oid name_array_oid = 1003;

// Builds a finished set whose rows all sit in one reply. make_reply returns a pointer with the
// test helper's own deleter, so release() gives up that ownership and the Reply that Rows holds
// becomes the single owner of the PGresult. Keeping the first pointer alive as well would clear
// the result twice. A nullopt cell becomes SQL NULL, while an empty string stays an empty value.
Rows rows_of(const std::vector<ColumnSpec> &columns, const std::vector<std::vector<ValueText>> &rows) {
    return Rows(Reply(make_reply(PGRES_TUPLES_OK, columns, rows).release()));
}

// Covers three outcomes: a bound rewritten for display, a text of no complete known form handed
// back trimmed, and nullopt for the default partition, which has no bound to show.
TEST(PartitionBound, ReadsEachFormForDisplay) {
    struct Case {
        const char *label;
        std::string raw;
        std::optional<std::string> shown;
    };
    // Quotes go only when they enclose a whole piece: ('it''s') loses its outer pair, but 'a', 1
    // starts with a quote and does not end with one, so it stays as written. A list is split at
    // its commas without regard to quotes, so 'a,b' becomes the pieces 'a and b', neither of them
    // fully quoted, and joins again as 'a, b'. The no-break space in the trimmed case shows that
    // trimming reaches beyond ASCII blanks.
    const Case cases[] = {
        {"range over midnights UTC", "FOR VALUES FROM ('2024-01-01 00:00:00+00') TO ('2024-02-01 00:00:00+00')",
         "2024-01-01 → 2024-02-01"},
        {"unbounded end", "FOR VALUES FROM (MINVALUE) TO (100)", "MINVALUE → 100"},
        {"a time of day stays", "FOR VALUES FROM ('2024-01-01 12:30:00+00') TO ('2024-02-01 00:00:00.000+00')",
         "2024-01-01 12:30:00 → 2024-02-01"},
        {"another offset stays", "FOR VALUES FROM ('2024-01-01 00:00:00+02') TO (MAXVALUE)",
         "2024-01-01 00:00:00+02 → MAXVALUE"},
        {"several columns keep their quotes", "FOR VALUES FROM ('a', 1) TO ('b', 2)", "'a', 1 → 'b', 2"},
        {"doubled quotes stay", "FOR VALUES FROM ('it''s') TO ('z')", "it''s → z"},
        {"list", "FOR VALUES IN ('eu', 'us')", "eu, us"},
        {"list of numbers", "FOR VALUES IN (1, 2,3)", "1, 2, 3"},
        {"a comma inside a value splits it too", "FOR VALUES IN ('a,b')", "'a, b'"},
        {"hash", "FOR VALUES WITH (modulus 4, remainder 1)", "MOD 4 REM 1"},
        {"hash, a later term wins", "FOR VALUES WITH (modulus 4, remainder 1, modulus 8)", "MOD 8 REM 1"},
        {"hash without its remainder", "FOR VALUES WITH (modulus 4)", "FOR VALUES WITH (modulus 4)"},
        {"range without its closing parenthesis", "FOR VALUES FROM (1) TO (2", "FOR VALUES FROM (1) TO (2"},
        {"list without its closing parenthesis", "FOR VALUES IN ('eu'", "FOR VALUES IN ('eu'"},
        {"no known form, trimmed", "\u00a0 something else \n", "something else"},
        {"prefixes are case-sensitive", "for values in (1)", "for values in (1)"},
        {"default", "DEFAULT", std::nullopt},
        {"default in any case, padded", "  DeFault\t", std::nullopt},
        {"not quite default", "DEFAULTS", "DEFAULTS"},
    };
    // The comparison is between optionals, so a default bound that came back as an empty string
    // would fail here: nullopt and "" are different answers.
    for (const auto &c : cases) EXPECT_EQ(format_partition_bound(c.raw), c.shown) << c.label;
}

// The steps build on each other: a zero UTC offset goes first, then a fraction made only of zeros,
// then a time of 00:00:00. So 00:00:00.000000+00 shrinks to the bare date, 00:00:00.5+00 loses
// just its offset, and -05 keeps the whole text, since midnight there is not midnight UTC.
TEST(PartitionBound, RangeValuesAtMidnightUtcReadAsDates) {
    const std::pair<std::string, std::string> cases[] = {
        {" 2024-01-01 00:00:00+00 ", "2024-01-01"},
        {"2024-01-01 00:00:00+00:00", "2024-01-01"},
        {"2024-01-01 00:00:00+0000", "2024-01-01"},
        {"2024-01-01 00:00:00", "2024-01-01"},
        {"2024-01-01 00:00:00.000000+00", "2024-01-01"},
        {"2024-01-01 00:00:00.", "2024-01-01"},
        {"2024-01-01 00:00:00.5+00", "2024-01-01 00:00:00.5"},
        {"2024-01-01 00:00:01+00", "2024-01-01 00:00:01"},
        {"2024-01-01 00:00:00-05", "2024-01-01 00:00:00-05"},
        {"2024-01-01", "2024-01-01"},
        {"MINVALUE", "MINVALUE"},
        {"100+00", "100"},  // the suffix goes whatever precedes it
    };
    for (const auto &[value, shown] : cases) EXPECT_EQ(simplify_bound_value(value), shown) << value;
}

// The sizes come from separate catalog columns, and numeric types such as integer report a
// precision too. Adding it blindly would turn integer with 32 and 0 into integer(32), a type the
// server does not know.
TEST(ColumnTypeText, OnlyLengthsAndDecimalPrecisionsDecorateTheType) {
    struct Case {
        std::string type;
        std::optional<std::int32_t> length, precision, scale;
        std::string shown;
    };
    // A scale of 0 and an absent scale read alike: both give numeric(10). The type name is matched
    // with its case, so NUMERIC stays bare even with precision 10 and scale 2.
    const Case cases[] = {
        {"character varying", 255, std::nullopt, std::nullopt, "character varying(255)"},
        {"character", 3, std::nullopt, std::nullopt, "character(3)"},
        {"numeric", std::nullopt, 10, 2, "numeric(10,2)"},
        {"numeric", std::nullopt, 10, 0, "numeric(10)"},
        {"numeric", std::nullopt, 10, std::nullopt, "numeric(10)"},
        {"decimal", std::nullopt, 12, 4, "decimal(12,4)"},
        {"numeric", std::nullopt, std::nullopt, std::nullopt, "numeric"},
        {"NUMERIC", std::nullopt, 10, 2, "NUMERIC"},
        {"integer", std::nullopt, 32, 0, "integer"},
        {"double precision", std::nullopt, 53, std::nullopt, "double precision"},
        {"text", std::nullopt, std::nullopt, std::nullopt, "text"},
    };
    // The expected text doubles as the label, so the three numeric cases without a scale in their
    // text are told apart only by their order.
    for (const auto &c : cases) EXPECT_EQ(column_type_text(c.type, c.length, c.precision, c.scale), c.shown) << c.shown;
}

// Three sources make a column generated: an identity, a stored expression, or a default that draws
// its value from a sequence or, where the caller says so, from unique_rowid().
TEST(ColumnTypeText, GeneratedColumnsAreThoseTheServerFills) {
    struct Case {
        const char *label;
        const char *identity;
        const char *generated;
        std::optional<std::string> default_value;
        // Whether a unique_rowid() default counts as generated. It only widens what a default may
        // match: the last case sets it without any default and still expects false.
        bool unique_rowid_generates;
        bool generated_by_server;
    };
    // The nextval match is case-sensitive and needs more than the bare word, so NEXTVAL('s') and
    // nextval both count as ordinary defaults.
    const Case cases[] = {
        {"identity", "YES", "NEVER", std::nullopt, false, true},
        {"stored expression", "NO", "ALWAYS", std::nullopt, false, true},
        {"serial", "NO", "NEVER", "nextval('t_id_seq'::regclass)", false, true},
        {"a constant", "NO", "NEVER", "7", false, false},
        {"case matters", "NO", "NEVER", "NEXTVAL('s')", false, false},
        {"just the word", "NO", "NEVER", "nextval", false, false},
        {"row id where it counts", "NO", "NEVER", "unique_rowid()", true, true},
        {"row id where it does not", "NO", "NEVER", "unique_rowid()", false, false},
        {"no default", "NO", "NEVER", std::nullopt, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_auto_generated(c.identity, c.generated, c.default_value, c.unique_rowid_generates),
                  c.generated_by_server)
            << c.label;
}

// The columns of a column listing's row; the three sizes and the position of the given types.
std::vector<ColumnSpec> column_row_columns(Oid ordinal_type, Oid size_type) {
    // Entries with a name alone are sent as text. The type arguments stand for the difference
    // between the two servers: the mappers check the type a column arrives with, so int4 and int8
    // lead to different results for the same digits. is_pk and pk_position keep one type for both.
    return {{"column_name"},
            {"data_type"},
            {"is_nullable"},
            {"column_default"},
            {"ordinal_position", ordinal_type},
            {"is_identity"},
            {"is_generated"},
            {"character_maximum_length", size_type},
            {"numeric_precision", size_type},
            {"numeric_scale", size_type},
            {"is_pk", bool_oid},
            {"pk_position", int4_oid}};
}

// One row for each way a type text comes out: integer ignores its 32 and 0, character varying
// takes its length 255, and numeric takes 10 and 2. The second name holds a non-ASCII letter and
// quotes, which must pass through the mapper and the JSON writer unchanged.
TEST(ColumnRows, PostgresRowsMapWithTheirTypeTextAndDefaults) {
    const auto rows = rows_of(
        column_row_columns(int4_oid, int4_oid),
        {{"id", "integer", "NO", "nextval('t_id_seq'::regclass)", "1", "NO", "NEVER", std::nullopt, "32", "0", "t",
          "2"},
         {"Naïve \"x\"", "character varying", "YES", std::nullopt, "3", "NO", "NEVER", "255", std::nullopt,
          std::nullopt, "f", "0"},
         {"total", "numeric", "YES", std::nullopt, "4", "NO", "ALWAYS", std::nullopt, "10", "2", "f", "0"}});
    std::vector<records::ColumnInfo> mapped;
    for (int row = 0; row < rows.size(); ++row) {
        auto column = postgres::column_info_from_row(rows, row);
        ASSERT_TRUE(column.ok()) << column.message();
        mapped.push_back(std::move(column).value());
    }
    // The values after the type are nullable, primary key, default, position and generated. So
    // total is generated because its is_generated is ALWAYS, although it has no default at all.
    const std::vector<records::ColumnInfo> expected{
        {"id", "integer", false, true, "nextval('t_id_seq'::regclass)", 1, true},
        {"Naïve \"x\"", "character varying(255)", true, false, std::nullopt, 3, false},
        {"total", "numeric(10,2)", true, false, std::nullopt, 4, true},
    };
    // The expected entries set no key position and still match, because the JSON text does not
    // carry that field.
    EXPECT_EQ(to_json_text(mapped), to_json_text(expected));
    // Not on the wire: the place in the key that pages break ties by.
    EXPECT_EQ(mapped[0].primary_key_position, 2);
    EXPECT_EQ(mapped[1].primary_key_position, 0);
}

// The position 4294967298 is 2^32 + 2, so keeping its low 32 bits gives 2. A mapper that clamped
// or rejected values beyond int4 would fail on the first row.
TEST(ColumnRows, CockroachRowsKeepTheLowBitsOfTheirPositionAndCountTheRowIdAsGenerated) {
    // Its sizes arrive as int8 here: only int4 sizes decorate a type, so these stay bare.
    const auto rows = rows_of(
        column_row_columns(int8_oid, int8_oid),
        {{"rowid", "bigint", "NO", "unique_rowid()", "4294967298", "NO", "NEVER", std::nullopt, "64", "0", "t", "1"},
         {"name", "character varying", "YES", "'x'", "3", "NO", "NEVER", "20", std::nullopt, std::nullopt, "f", "0"}});
    auto first = cockroachdb::column_info_from_row(rows, 0);
    ASSERT_TRUE(first.ok()) << first.message();
    // Both the position 2 and the final true depend on the CockroachDB mapper: it narrows the int8
    // position and lets the unique_rowid() default count as generated.
    EXPECT_EQ(to_json_text(*first),
              to_json_text(records::ColumnInfo{"rowid", "bigint", false, true, "unique_rowid()", 2, true}));
    auto second = cockroachdb::column_info_from_row(rows, 1);
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_EQ(to_json_text(*second),
              to_json_text(records::ColumnInfo{"name", "character varying", true, false, "'x'", 3, false}));

    // The PostgreSQL mapper reads its positions as int4 only.
    EXPECT_EQ(postgres::column_info_from_row(rows, 0).message(),
              "error occurred while decoding column \"ordinal_position\": expected int4, the server sent type OID 20");
    // The same default with int4 positions, so that the PostgreSQL mapper gets past the type check
    // and its view of unique_rowid() can be seen: an ordinary default, not a generated column.
    const auto postgres_rows = rows_of(column_row_columns(int4_oid, int4_oid),
                                       {{"rowid", "bigint", "NO", "unique_rowid()", "1", "NO", "NEVER", std::nullopt,
                                         std::nullopt, std::nullopt, "t", "1"}});
    EXPECT_FALSE(postgres::column_info_from_row(postgres_rows, 0)->is_auto_generated);
}

// The raw bound decides the partition fields. With one, the default flag is filled in, and a NULL
// flag reads as false; without one, both the bound and the flag stay absent, whatever the flag
// column says.
TEST(TableRows, PartitionFieldsFollowTheRawBound) {
    // The bound arrives raw and the mapper formats it, so the expected rows below hold the display
    // text from format_partition_bound.
    const std::vector<ColumnSpec> columns{
        {"table_name"},         {"table_type"},   {"row_estimate", int8_oid}, {"total_bytes", int8_oid},
        {"partition_strategy"}, {"parent_table"}, {"partition_bound_raw"},    {"is_default_partition", bool_oid}};
    const auto rows = rows_of(
        columns, {{"events", "BASE TABLE", "-1", "16384", "range", std::nullopt, std::nullopt, std::nullopt},
                  {"events_old", "BASE TABLE", "0", "8192", std::nullopt, "s.events", "DEFAULT", "t"},
                  {"events_jan", "BASE TABLE", "12", std::nullopt, std::nullopt, "s.events",
                   "FOR VALUES FROM ('2024-01-01 00:00:00+00') TO ('2024-02-01 00:00:00+00')", std::nullopt},
                  {"pet", "BASE TABLE", std::nullopt, "0", std::nullopt, "s.animal", std::nullopt, "t"}});
    std::vector<records::TableInfo> mapped;
    for (int row = 0; row < rows.size(); ++row) {
        auto table = table_info_with_partitions_from_row(rows, row, "s");
        ASSERT_TRUE(table.ok()) << table.message();
        mapped.push_back(std::move(table).value());
    }
    // events is the partitioned parent and has only a strategy. events_old has the bound DEFAULT,
    // which gives no text but sets the flag. events_jan has a bound and a NULL flag, hence false.
    // pet has a parent but no bound, as a plain inheritance child does, so its flag "t" is
    // dropped. The estimate -1 passes through unchanged, and a size of 0 stays distinct from an
    // absent one.
    const std::vector<records::TableInfo> expected{
        {"events", "s", "BASE TABLE", -1, std::nullopt, "range", std::nullopt, std::nullopt, 16384},
        {"events_old", "s", "BASE TABLE", 0, "s.events", std::nullopt, std::nullopt, true, 8192},
        {"events_jan", "s", "BASE TABLE", 12, "s.events", std::nullopt, "2024-01-01 → 2024-02-01", false, std::nullopt},
        {"pet", "s", "BASE TABLE", std::nullopt, "s.animal", std::nullopt, std::nullopt, std::nullopt, 0},
    };
    EXPECT_EQ(to_json_text(mapped), to_json_text(expected));

    // A size of another type than int8 counts as absent; the plain mapper reads no partition field.
    const auto odd = rows_of({{"table_name"}, {"table_type"}, {"row_estimate", int4_oid}, {"total_bytes", int4_oid}},
                             {{"v", "VIEW", "5", "0"}});
    // The reply has none of the four partition columns, and mapping still succeeds: a missing
    // column leaves its field absent instead of failing the row. The estimate 5 is lost as well,
    // since it came as int4.
    EXPECT_EQ(to_json_text(table_info_with_partitions_from_row(odd, 0, "s").value()),
              to_json_text(records::TableInfo{"v", "s", "VIEW", std::nullopt}));
    // Row 1 has a parent, a default flag and a size of 8192, and none of them appears: the plain
    // mapper fills in only the name, schema, type and estimate. The schema is the argument, as the
    // row has no such column.
    EXPECT_EQ(to_json_text(table_info_from_row(rows, 1, "s").value()),
              to_json_text(records::TableInfo{"events_old", "s", "BASE TABLE", 0}));
}

// Arrays come as one text with the server's quoting, so the reader has to undo quotes and
// backslashes before it can tell a separator from a comma inside an item.
TEST(TextListColumns, ReadTheServersArrayText) {
    struct Case {
        const char *text;
        std::optional<TextList> items;  // nothing: the read fails
    };
    // Quoted "NULL" is a four-letter item, while bare NULL is a null element, which a TextList
    // cannot hold, so the read fails. {} is an empty list and no failure. Nested arrays, an open
    // quote, a trailing comma and missing braces fail as a whole and yield no partial list.
    const Case cases[] = {
        {"{id}", TextList{"id"}},
        {"{qty,label}", TextList{"qty", "label"}},
        {R"({"with space","quo\"te","back\\slash",Naïve,"a,b","NULL"})",
         TextList{"with space", "quo\"te", "back\\slash", "Naïve", "a,b", "NULL"}},
        {"{}", TextList{}},
        {"{a,NULL}", std::nullopt},
        {"{{a},{b}}", std::nullopt},
        {R"({"open)", std::nullopt},
        {"{a,}", std::nullopt},
        {"a", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto rows = rows_of({{"columns", name_array_oid}}, {{c.text}});
        const auto read = rows.get<TextList>(0, "columns");
        // A failed read is turned into a one-item list holding its message, so the mismatch prints
        // the reason and a result without a value is not dereferenced.
        if (c.items) EXPECT_EQ(read.ok() ? *read : TextList{"failed: " + read.message()}, *c.items) << c.text;
        else EXPECT_TRUE(read.message().starts_with("error occurred while decoding column \"columns\"")) << c.text;
    }
    // Well-formed array text is not enough: the column's type has to be an array type the reader
    // accepts.
    const auto texts = rows_of({{"columns", text_oid}}, {{"{a}"}});
    EXPECT_FALSE(texts.get<TextList>(0, "columns").ok());
}

}  // namespace
}  // namespace morvex::db::pg_common
