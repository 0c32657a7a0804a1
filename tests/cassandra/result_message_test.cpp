// RESULT messages: rows with a global table spec or a spec per column, paging state and the
// has-more-pages flag, a row that does not decode among rows that do, the other result kinds, and
// the counts a malformed result announces, which are refused before anything is reserved for them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cassandra/described.hpp"
#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/cql/wire/result_message.hpp"

namespace morvex::db::cassandra::cql {
namespace {

using namespace testing::cql;

// The message is copied into shared storage, and decode_result receives both the owner and the
// bytes to read. The cells are decoded later, through decode_row, so the bytes have to be
// reachable after this function has returned.
Result<CqlResult> decode(const Bytes &message) {
    auto body = std::make_shared<const Bytes>(message);
    return decode_result(body, *body);
}

// A row that fails to decode becomes text as well, so a test can compare good and bad rows in the
// same way. Cells are joined with a bar, as in "int 1 | text alice".
std::string row_text(const Rows &rows, std::size_t index) {
    const auto row = rows.decode_row(index);
    if (!row) return "unreadable: " + row.message();
    std::string text;
    for (const auto &cell : *row) text += (text.empty() ? "" : " | ") + describe(cell);
    return text;
}

TEST(CqlResultMessage, RowsWithAGlobalTableSpec) {
    // Option 0x0009 is an int and 0x000D a varchar. The missing second cell of the last row stands
    // for a null, which must stay distinct from an empty text.
    const Bytes message = rows_result({{"id", option(0x0009)}, {"name", option(0x000D)}},
                                      {{hex("00000001"), hex("616c696365")}, {hex("00000002"), std::nullopt}});
    auto result = decode(message);
    ASSERT_TRUE(result) << result.message();
    const Rows *rows = result->rows();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->columns().size(), 2u);
    EXPECT_EQ(rows->columns()[0].keyspace, "ks");
    EXPECT_EQ(rows->columns()[1].table, "t");
    EXPECT_EQ(rows->columns()[1].name, "name");
    EXPECT_EQ(describe(rows->columns()[1].type), "varchar");
    EXPECT_FALSE(rows->has_more_pages());
    EXPECT_FALSE(rows->paging_state());
    ASSERT_EQ(rows->row_count(), 2u);
    EXPECT_EQ(row_text(*rows, 0), "int 1 | text alice");
    EXPECT_EQ(row_text(*rows, 1), "int 2 | null");
}

TEST(CqlResultMessage, RowsWithASpecPerColumn) {
    // Without the global flag each column repeats its own keyspace and table before its name and
    // type, so two columns may come from different tables. The order is kind 2, flags, column
    // count, the column specs, row count, then the cells, each with its length in front.
    const Bytes message = WireBytes()
                              .i32(2)
                              .i32(0)  // no global table spec
                              .i32(2)
                              .string("system")
                              .string("local")
                              .string("key")
                              .raw(option(0x000D))
                              .string("system")
                              .string("peers")
                              .string("n")
                              .raw(option(0x0002))
                              .i32(1)
                              .bytes(hex("6c6f63616c"))
                              .bytes(hex("0000000000000007"));
    const auto result = decode(message);
    ASSERT_TRUE(result) << result.message();
    const Rows *rows = result->rows();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->columns()[0].table, "local");
    EXPECT_EQ(rows->columns()[1].table, "peers");
    EXPECT_EQ(row_text(*rows, 0), "text local | bigint 7");
}

TEST(CqlResultMessage, PagingStateAndMorePages) {
    // The paging state given to the helper has to come back byte for byte, since it is what a
    // request for the next page sends, and its presence goes together with the has-more-pages
    // flag.
    const Bytes message = rows_result({{"id", option(0x0009)}}, {{hex("00000001")}}, hex("cafe"));
    auto result = decode(message);
    ASSERT_TRUE(result) << result.message();
    EXPECT_TRUE(result->rows()->has_more_pages());
    EXPECT_EQ(result->rows()->paging_state(), hex("cafe"));
}

TEST(CqlResultMessage, AnUnreadableRowCostsOnlyItself) {
    // Rows 1 and 2 are broken in their content, not in their framing: the lengths of their cells
    // are right, so the reader still finds where the next row starts. In row 1 the list announces
    // one element whose length is -1; in row 2 an int has three bytes in place of four.
    const Bytes message = rows_result({{"id", option(0x0009)}, {"v", list_option(option(0x0009))}},
                                      {{hex("00000001"), hex("00000000")},
                                       {hex("00000002"), hex("00000001 ffffffff")},  // a null inside a list
                                       {hex("000003"), hex("00000000")},             // an int of three bytes
                                       {hex("00000004"), std::nullopt}});
    // The result as a whole decodes although two of its rows do not, because the content of a cell
    // is looked at only when decode_row asks for that row. into_rows takes the rows out of the
    // result, hence the move.
    auto rows = std::move(decode(message).value()).into_rows();
    ASSERT_TRUE(rows) << rows.message();
    ASSERT_EQ(rows->row_count(), 4u);
    EXPECT_EQ(row_text(*rows, 0), "int 1 | list[]");
    // Rows are counted from 0 in the messages, and the column is given by name, so a reader can
    // find the cell.
    EXPECT_EQ(row_text(*rows, 1), "unreadable: column 'v' of row 1: a collection holds a null element");
    EXPECT_EQ(row_text(*rows, 2), "unreadable: column 'id' of row 2: an int value takes 4 bytes, not 3");
    EXPECT_EQ(row_text(*rows, 3), "int 4 | null");
}

TEST(CqlResultMessage, NoColumnsAndNoRows) {
    // A result with no rows still carries its column metadata, so a caller can show the headings
    // of an empty table.
    const auto result = decode(rows_result({{"id", option(0x0009)}}, {}));
    ASSERT_TRUE(result) << result.message();
    const Rows *rows = result->rows();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->columns().size(), 1u);
    EXPECT_EQ(rows->row_count(), 0u);
}

TEST(CqlResultMessage, OtherKinds) {
    auto void_result = decode(testing::cql::void_result());
    ASSERT_TRUE(void_result);
    EXPECT_TRUE(std::holds_alternative<VoidResult>(void_result->body()));

    // The keyspace name keeps its capital letter; folding it would name another keyspace, as
    // quoted names are case-sensitive in CQL.
    auto keyspace = decode(set_keyspace_result("Shop"));
    ASSERT_TRUE(keyspace);
    EXPECT_EQ(std::get<SetKeyspaceResult>(keyspace->body()).keyspace, "Shop");

    // Kind 5 is a schema change: the kind of change, the target, then fields that depend on the
    // target. A table is given by its keyspace and its own name.
    auto table_change = decode(WireBytes().i32(5).string("CREATED").string("TABLE").string("ks").string("t"));
    ASSERT_TRUE(table_change) << table_change.message();
    const auto &table = std::get<SchemaChangeResult>(table_change->body());
    EXPECT_EQ(table.change_type, "CREATED");
    EXPECT_EQ(table.target, "TABLE");
    EXPECT_EQ(table.keyspace, "ks");
    EXPECT_EQ(table.name, "t");

    // A change to a keyspace ends after the keyspace name. Reading one more string here would run
    // past the end, so the name stays empty.
    auto keyspace_change = decode(WireBytes().i32(5).string("DROPPED").string("KEYSPACE").string("ks"));
    ASSERT_TRUE(keyspace_change) << keyspace_change.message();
    EXPECT_EQ(std::get<SchemaChangeResult>(keyspace_change->body()).name, "");

    // A function has its argument types after its name, as a two-byte count and that many strings,
    // because overloads share a name and differ only in their arguments.
    auto function_change = decode(WireBytes()
                                      .i32(5)
                                      .string("CREATED")
                                      .string("FUNCTION")
                                      .string("ks")
                                      .string("f")
                                      .u16(2)
                                      .string("int")
                                      .string("text"));
    ASSERT_TRUE(function_change) << function_change.message();
    EXPECT_EQ(std::get<SchemaChangeResult>(function_change->body()).arguments,
              (std::vector<std::string>{"int", "text"}));

    // The bind markers describe the values to be bound, the result columns what the statement will
    // return. They are two separate lists, and here the second is empty.
    auto prepared = decode(prepared_result(hex("0102"), {{"id", option(0x0009)}}));
    ASSERT_TRUE(prepared) << prepared.message();
    const auto &statement = std::get<PreparedResult>(prepared->body());
    EXPECT_EQ(statement.id, hex("0102"));
    ASSERT_EQ(statement.bind_markers.size(), 1u);
    EXPECT_EQ(statement.bind_markers[0].name, "id");
    EXPECT_TRUE(statement.result_columns.empty());

    // Asking a result of another kind for its rows is an error with a message, not an empty set of
    // rows. The move gives up the keyspace result, so this has to come after the checks that read
    // it.
    auto not_rows = std::move(keyspace.value()).into_rows();
    ASSERT_FALSE(not_rows);
    EXPECT_EQ(not_rows.message(), "Result is not of Rows kind");
}

TEST(CqlResultMessage, PreparedWithResultColumnsAndPartitionKeys) {
    // The two blocks of metadata differ in shape. The one for the bind markers has, after flags
    // and column count, a count of partition key indexes and the indexes themselves, here the
    // single index 0, before the table spec. The one for the result columns goes from its column
    // count straight to the table spec. Mixing them up would shift every field that follows.
    const Bytes message = WireBytes()
                              .i32(4)
                              .u16(1)
                              .u8(0xAA)
                              .i32(0x0001)
                              .i32(1)
                              .i32(1)
                              .u16(0)
                              .string("ks")
                              .string("t")
                              .string("id")
                              .raw(option(0x0009))
                              .i32(0x0001)
                              .i32(1)
                              .string("ks")
                              .string("t")
                              .string("name")
                              .raw(option(0x000D));
    auto prepared = decode(message);
    ASSERT_TRUE(prepared) << prepared.message();
    const auto &statement = std::get<PreparedResult>(prepared->body());
    EXPECT_EQ(statement.partition_key_indexes, (std::vector<std::uint16_t>{0}));
    ASSERT_EQ(statement.result_columns.size(), 1u);
    EXPECT_EQ(statement.result_columns[0].name, "name");
}

TEST(CqlResultMessage, Refusals) {
    struct Case {
        const char *label;
        Bytes message;
        const char *expected;
    };
    // The announced counts are held against the bytes that are left. A million columns face only
    // "ks" and "t", which with their two-byte lengths take 4 + 3 = 7 bytes, and 2147483647 rows
    // face the 4 bytes of a lone length. Rows without columns need a refusal of their own, because
    // they take no bytes and a check by size would let any number through. The case with the cut
    // length has a first cell of one byte, too short for an int, yet the error is about the second
    // row: framing is checked first, content later.
    const Case cases[] = {
        {"rows without metadata", WireBytes().i32(2).i32(0x0004).i32(1).i32(0),
         "the rows come without their column metadata"},
        {"2^31 - 1 rows in a few bytes",
         WireBytes().i32(2).i32(1).i32(1).string("ks").string("t").string("id").raw(option(0x0009)).i32(0x7FFFFFFF).i32(4),
         "the result announces 2147483647 rows of 1 columns in 4 bytes"},
        {"a million columns in a few bytes", WireBytes().i32(2).i32(1).i32(1000000).string("ks").string("t"),
         "the result announces 1000000 columns in 7 bytes"},
        {"a negative row count",
         WireBytes().i32(2).i32(1).i32(1).string("ks").string("t").string("id").raw(option(0x0009)).i32(-1),
         "the result announces -1 rows"},
        {"a negative column count", WireBytes().i32(2).i32(1).i32(-5), "the result announces -5 columns"},
        {"a cell past the end",
         WireBytes().i32(2).i32(1).i32(1).string("ks").string("t").string("id").raw(option(0x0009)).i32(1).i32(4).u8(0),
         "the bytes end inside a [bytes] (4 bytes needed, 1 left)"},
        {"a cell whose length is cut",
         WireBytes()
             .i32(2)
             .i32(1)
             .i32(1)
             .string("ks")
             .string("t")
             .string("id")
             .raw(option(0x0009))
             .i32(2)
             .i32(1)
             .u8(7)
             .raw(hex("000000")),
         "the bytes end inside an [int] (4 bytes needed, 3 left)"},
        {"an unknown column type",
         WireBytes().i32(2).i32(1).i32(1).string("ks").string("t").string("id").raw(option(0x0042)).i32(0),
         "the column type has the unknown option id 0x0042"},
        {"an unknown kind", WireBytes().i32(6), "the result has the unknown kind 6"},
        {"rows without columns, which take no bytes to announce",
         WireBytes().i32(2).i32(1).i32(0).string("ks").string("t").i32(0x7FFFFFFF),
         "the result announces 2147483647 rows without columns"},
        {"a preparation announcing a million key indexes", WireBytes().i32(4).u16(0).i32(0).i32(0).i32(1000000),
         "the preparation announces 1000000 partition key indexes"},
    };
    for (const Case &c : cases) {
        // The message is compared in full, so its numbers, such as the bytes needed and the bytes
        // left, are part of what is tested.
        const auto result = decode(c.message);
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.message(), c.expected) << c.label;
    }
}

}  // namespace
}  // namespace morvex::db::cassandra::cql
