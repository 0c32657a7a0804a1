// The catalog row mappers on rows of JSON cells as the query helper delivers them: which rows are
// accepted, and how each cell kind lands in its field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mssql/catalog_rows.hpp"
#include "records/json_write.hpp"

namespace morvex::db::mssql {
namespace {

using Row = std::vector<Json>;

// Turns a mapper's answer into one JSON value, null for a skipped row, so a single comparison
// covers both acceptance and the written fields. The text is parsed back so that values are
// compared, not their layout.
template <class Record>
Json written(const std::optional<Record> &record) {
    return record ? Json::parse(records::to_json_text(*record)) : Json(nullptr);
}

// For mappers that return the table name beside the record; the result is a two-element array.
// Being more specialised, this overload is chosen over the one above for such pairs.
template <class Record>
Json written(const std::optional<TableRecord<Record>> &pair) {
    return pair ? Json::array({pair->first, Json::parse(records::to_json_text(pair->second))}) : Json(nullptr);
}

TEST(MssqlCatalogRows, ColumnRows) {
    // The cells stand in the order of the columns statement: table, name, type, nullable, default,
    // ordinal, identity flag, primary key flag.
    struct Case {
        Row row;
        Json expected;  // [table, ColumnInfo] or null when the row is skipped
    };
    // Two ordinals behave differently when they are large: 18446744073709551615 does not fit a
    // signed 64-bit integer and becomes 0, while 4294967298 does fit and, being 2^32 + 2, is cut
    // down to 2. The last three rows are skipped: seven cells, a NULL table, and a number as the
    // column name.
    const std::vector<Case> cases = {
        {{"t", "id", "int", "NO", nullptr, 1, 1, 1},
         {"t",
          {{"name", "id"},
           {"data_type", "int"},
           {"is_nullable", false},
           {"is_primary_key", true},
           {"default_value", nullptr},
           {"ordinal_position", 1},
           {"is_auto_generated", true}}}},
        // "yes" in any case; a default as stored; flags as booleans; a non-text type gives "".
        {{"t", "note", nullptr, "yes", "(N'x')", 2, false, true},
         {"t",
          {{"name", "note"},
           {"data_type", ""},
           {"is_nullable", true},
           {"is_primary_key", true},
           {"default_value", "(N'x')"},
           {"ordinal_position", 2},
           {"is_auto_generated", false}}}},
        // Only true and the integer 1 are flags; an ordinal that is no integer, or too large, is 0.
        {{"t", "c", "bit", "Y", 5, "3", 1.0, "1"},
         {"t",
          {{"name", "c"},
           {"data_type", "bit"},
           {"is_nullable", false},
           {"is_primary_key", false},
           {"default_value", nullptr},
           {"ordinal_position", 0},
           {"is_auto_generated", false}}}},
        {{"t", "c", "int", "NO", nullptr, 18446744073709551615ULL, 0, 0},
         {"t",
          {{"name", "c"},
           {"data_type", "int"},
           {"is_nullable", false},
           {"is_primary_key", false},
           {"default_value", nullptr},
           {"ordinal_position", 0},
           {"is_auto_generated", false}}}},
        // The ordinal keeps its low 32 bits.
        {{"t", "c", "int", "NO", nullptr, 4294967298LL, 0, 0},
         {"t",
          {{"name", "c"},
           {"data_type", "int"},
           {"is_nullable", false},
           {"is_primary_key", false},
           {"default_value", nullptr},
           {"ordinal_position", 2},
           {"is_auto_generated", false}}}},
        {{"t", "id", "int", "NO", nullptr, 1, 1}, nullptr},
        {{nullptr, "id", "int", "NO", nullptr, 1, 1, 1}, nullptr},
        {{"t", 7, "int", "NO", nullptr, 1, 1, 1}, nullptr},
    };
    // Prints the row on failure, as several cases share the same column name.
    for (const auto &c : cases) EXPECT_EQ(written(column_info_from_row(c.row)), c.expected) << Json(c.row);
}

TEST(MssqlCatalogRows, AColumnRowCarriesItsPlaceInThePrimaryKeyOffTheWire) {
    // The ninth cell is the column's place within the key: this column is first in the table but
    // second in the key.
    const Row second_of_key = {"t", "a", "int", "NO", nullptr, 1, 0, 1, 2};
    const auto keyed = column_info_from_row(second_of_key);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->second.primary_key_position, 2);
    // The place is for use inside the program; the JSON text of the record must not contain it.
    EXPECT_FALSE(written(keyed)[1].contains("primary_key_position"));
    // Eight cells are enough for a row to be accepted. Without the ninth, the place is 0 even
    // though the primary key flag is set.
    const Row without_place = {"t", "a", "int", "NO", nullptr, 1, 0, 1};
    EXPECT_EQ(column_info_from_row(without_place)->second.primary_key_position, 0);
}

TEST(MssqlCatalogRows, ForeignKeyRows) {
    // The cells in order: table, key name, column, referenced schema, referenced table, referenced
    // column, delete action, update action.
    const Row full = {"orders", "fk_cust", "customer_id", "sales", "customers", "id", "CASCADE", "NO_ACTION"};
    EXPECT_EQ(written(foreign_key_info_from_row(full)), Json::array({"orders",
                                                                     {{"name", "fk_cust"},
                                                                      {"column", "customer_id"},
                                                                      {"referenced_table", "sales.customers"},
                                                                      {"referenced_column", "id"},
                                                                      {"on_delete", "CASCADE"},
                                                                      {"on_update", "NO_ACTION"}}}));
    // An unresolved referenced schema is dbo; other non-text cells are empty texts.
    const Row sparse = {nullptr, 1, nullptr, nullptr, "customers", nullptr, nullptr, nullptr};
    EXPECT_EQ(written(foreign_key_info_from_row(sparse)), Json::array({"",
                                                                       {{"name", ""},
                                                                        {"column", ""},
                                                                        {"referenced_table", "dbo.customers"},
                                                                        {"referenced_column", ""},
                                                                        {"on_delete", ""},
                                                                        {"on_update", ""}}}));
    // Seven cells are refused although the eight mostly NULL ones above are accepted: the number
    // of cells decides, not what they hold.
    EXPECT_FALSE(foreign_key_info_from_row(Row(full.begin(), full.end() - 1)));
}

TEST(MssqlCatalogRows, RoutineTriggerDatabaseAndLoginRows) {
    // The language is not in the row; the mapper sets it to SQL. An empty return type is accepted,
    // which is the form the functions statement gives a procedure.
    EXPECT_EQ(
        written(function_info_from_row(Row{"proc", "dbo", "", "PROCEDURE"})),
        Json({{"name", "proc"}, {"schema", "dbo"}, {"return_type", ""}, {"language", "SQL"}, {"kind", "PROCEDURE"}}));
    // A NULL return type loses the row, and so does a missing kind in the next line.
    EXPECT_FALSE(function_info_from_row(Row{"f", "dbo", nullptr, "FUNCTION"}));
    EXPECT_FALSE(function_info_from_row(Row{"f", "dbo", "int"}));

    // The fifth cell is ignored: a row may be longer than the mapper needs, but not shorter.
    EXPECT_EQ(written(trigger_info_from_row(Row{"tr", "orders", "INSERT", "INSTEAD OF", 9})),
              Json({{"name", "tr"}, {"table_name", "orders"}, {"event", "INSERT"}, {"timing", "INSTEAD OF"}}));
    // OBJECT_NAME resolved in another database comes back NULL: the row is skipped.
    EXPECT_FALSE(trigger_info_from_row(Row{"tr", nullptr, "INSERT", "INSTEAD OF"}));

    EXPECT_EQ(written(database_info_from_row(Row{"sales"})), Json({{"name", "sales"}}));
    EXPECT_FALSE(database_info_from_row(Row{}));
    // A number is not turned into text, so a row without a text name gives no database.
    EXPECT_FALSE(database_info_from_row(Row{5}));

    // Only the first cell is read. The remaining fields describe things the logins statement does
    // not ask for and get fixed values: can_login true, the other flags false, a connection limit
    // of -1, no expiry and no memberships.
    const auto login = login_role_info_from_row(Row{"sa", "ignored"});
    ASSERT_TRUE(login);
    EXPECT_EQ(login->name, "sa");
    EXPECT_TRUE(login->can_login);
    EXPECT_FALSE(login->is_superuser || login->can_create_db || login->can_create_role || login->is_replication);
    EXPECT_EQ(login->connection_limit, -1);
    EXPECT_FALSE(login->valid_until);
    EXPECT_TRUE(login->member_of.empty());
    EXPECT_FALSE(login_role_info_from_row(Row{nullptr}));
}

TEST(MssqlCatalogRows, TableRowsCarryTheAskedSchemaAndAnExactRowCount) {
    struct Case {
        Json count;
        // Empty when the count cannot be read; the table itself is still listed.
        std::optional<std::int64_t> expected;
    };
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so a detour
    // through double would give ...992. Text must be a number to its end, which rules out "12abc",
    // though a leading plus is allowed. The last two values are beyond the signed 64-bit range and
    // give no count instead of a wrapped one.
    const std::vector<Case> cases = {
        {0, 0},
        {42, 42},
        {"9007199254740993", 9007199254740993LL},  // a bigint beyond 2^53 arrives as text
        {"+7", 7},
        {1.5, std::nullopt},
        {nullptr, std::nullopt},
        {"12abc", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {18446744073709551615ULL, std::nullopt},
    };
    for (const auto &c : cases) {
        // The schema comes from the argument because the row has no cell for it.
        const auto table = table_info_from_row(Row{"orders", c.count}, "sales");
        ASSERT_TRUE(table) << c.count;
        EXPECT_EQ(table->row_count_estimate, c.expected) << c.count;
        EXPECT_EQ(table->name, "orders");
        EXPECT_EQ(table->schema, "sales");
        EXPECT_EQ(table->table_type, "BASE TABLE");
    }
    // A missing count cell refuses the row, whereas a NULL one above only left the count empty.
    EXPECT_FALSE(table_info_from_row(Row{"orders"}, "sales"));
    EXPECT_FALSE(table_info_from_row(Row{nullptr, 1}, "sales"));
}

TEST(MssqlCatalogRows, AggregatedIndexRowsSplitTheirColumnsAtEveryComma) {
    // The expected fields for a row; the name is "ix" throughout and is compared in the loop.
    struct Case {
        Row row;
        std::vector<std::string> columns;
        bool is_unique;
        std::string index_type;
    };
    // An empty text splits into one empty name, while NULL or a missing cell gives no columns. Two
    // commas in a row keep the empty name between them, so "a,,b" has three entries. For the
    // unique flag, true and the integer 1 count, but the text "1" does not. A row with nothing but
    // a name is accepted with the other fields empty.
    const std::vector<Case> cases = {
        {{"ix", true, "NONCLUSTERED", "a,b"}, {"a", "b"}, true, "NONCLUSTERED"},
        {{"ix", 1, "CLUSTERED", "a,,b"}, {"a", "", "b"}, true, "CLUSTERED"},
        {{"ix", 0, nullptr, ""}, {""}, false, ""},
        {{"ix", "1", "HEAP", nullptr}, {}, false, "HEAP"},
        {{"ix"}, {}, false, ""},
    };
    for (const auto &c : cases) {
        const auto index = index_info_from_row(c.row);
        ASSERT_TRUE(index) << Json(c.row);
        EXPECT_EQ(index->name, "ix");
        EXPECT_EQ(index->columns, c.columns) << Json(c.row);
        EXPECT_EQ(index->is_unique, c.is_unique) << Json(c.row);
        EXPECT_EQ(index->index_type, c.index_type) << Json(c.row);
    }
    // The name is the one cell an index cannot do without: no cells, or a NULL name, and the row
    // is skipped.
    EXPECT_FALSE(index_info_from_row(Row{}));
    EXPECT_FALSE(index_info_from_row(Row{nullptr, true}));
}

TEST(MssqlCatalogRows, PerColumnIndexRowsGroupByNameInByteOrder) {
    // The rows of a name come in key_ordinal order, as the statement sorts them. Three rows add
    // nothing: the IX_b row with a NULL column, the four-cell row named "short", and the row
    // without an index name.
    const std::vector<Row> rows = {
        {"ix_a", 0, "NONCLUSTERED", "inc", 0}, {"ix_a", 1, "NONCLUSTERED", "k1", 1},
        {"ix_a", 1, "NONCLUSTERED", "k2", 2},  {"IX_b", 0, "CLUSTERED", nullptr, 1},
        {"IX_b", 0, "CLUSTERED", "b", 1},      {"short", 1, "NONCLUSTERED", "x"},
        {nullptr, 1, "NONCLUSTERED", "y", 1},
    };
    const auto indexes = index_infos_from_column_rows(rows);
    // Seven rows make two indexes. A row that is skipped creates no index either, so "short" does
    // not appear with an empty column list.
    ASSERT_EQ(indexes.size(), 2u);
    // IX_b comes first although its rows came later, because "I" is a smaller byte than "i".
    EXPECT_EQ(indexes[0].name, "IX_b");
    EXPECT_EQ(indexes[0].columns, std::vector<std::string>{"b"});
    EXPECT_EQ(indexes[0].index_type, "CLUSTERED");
    EXPECT_EQ(indexes[1].name, "ix_a");
    EXPECT_EQ(indexes[1].columns, (std::vector<std::string>{"inc", "k1", "k2"}));
    EXPECT_TRUE(indexes[1].is_unique);  // the last row of the name decides
}

TEST(MssqlCatalogRows, FindColumnInfoMatchesTheExactName) {
    // "Id" and "id" can both exist where the collation tells case apart. The repeated "id" shows
    // which entry wins: the first, with type bigint.
    const std::vector<records::ColumnInfo> columns = {
        {.name = "Id", .data_type = "int"}, {.name = "id", .data_type = "bigint"}, {.name = "id", .data_type = "text"}};
    EXPECT_EQ(find_column_info(columns, "id")->data_type, "bigint");
    EXPECT_EQ(find_column_info(columns, "Id")->data_type, "int");
    // Differs from both names by case alone and must not fall back to either.
    EXPECT_FALSE(find_column_info(columns, "ID"));
    EXPECT_FALSE(find_column_info({}, "id"));
}

TEST(MssqlCatalogRows, DeclaredColumnRowsSpellTheCompleteType) {
    // name, type, user type, type schema, max_length, precision, scale, collation, nullable, xml
    // collection schema and name, DOCUMENT flag
    const auto row = [](Json type, Json user, Json max_length, Json precision, Json scale) {
        // Fills in the cells that stay the same for the plain cases: column "c", type schema sys,
        // no collation, not nullable, no XML collection. That leaves the five cells that decide
        // how the type is spelled.
        return Row{"c",
                   std::move(type),
                   std::move(user),
                   "sys",
                   std::move(max_length),
                   std::move(precision),
                   std::move(scale),
                   nullptr,
                   false,
                   nullptr,
                   nullptr,
                   false};
    };
    // The label is printed on failure, because the rows differ by only a few numbers.
    struct Case {
        const char *label;
        Row row;
        const char *type;
    };
    // For nvarchar and nchar max_length is in bytes, two for each character, so 100 becomes 50;
    // varchar keeps its 20, and -1 is max. The date and time types show the scale alone, so
    // precision 23 and scale 3 give datetime2(3). Types of fixed size show neither number. A user
    // type is written by its quoted name without the length: phone] becomes [phone]]], the doubled
    // bracket followed by the closing one.
    const std::vector<Case> cases = {
        {"nvarchar in characters", row("nvarchar", false, 100, 0, 0), "nvarchar(50)"},
        {"nchar", row("nchar", false, 20, 0, 0), "nchar(10)"},
        {"nvarchar(max)", row("nvarchar", false, -1, 0, 0), "nvarchar(max)"},
        {"varchar in bytes", row("varchar", false, 20, 0, 0), "varchar(20)"},
        {"char", row("char", false, 1, 0, 0), "char(1)"},
        {"varbinary(max)", row("varbinary", false, -1, 0, 0), "varbinary(max)"},
        {"binary", row("binary", 0, 16, 0, 0), "binary(16)"},
        {"decimal", row("decimal", false, 9, 10, 2), "decimal(10,2)"},
        {"numeric", row("numeric", false, 9, 18, 0), "numeric(18,0)"},
        {"datetime2", row("datetime2", false, 7, 23, 3), "datetime2(3)"},
        {"datetimeoffset", row("datetimeoffset", false, 10, 34, 7), "datetimeoffset(7)"},
        {"time", row("time", false, 3, 10, 0), "time(0)"},
        {"fixed types bare", row("int", false, 4, 10, 0), "int"},
        {"float bare", row("float", false, 8, 53, 0), "float"},
        {"untyped xml", row("xml", false, -1, 0, 0), "xml"},
        {"user type with its schema", row("phone]", true, 20, 0, 0), "[sys].[phone]]]"},
        {"user type as the integer flag, no schema",
         Row{"c", "phone", 1, nullptr, 20, 0, 0, nullptr, false, nullptr, nullptr, false}, "[phone]"},
        {"typed xml", Row{"c", "xml", false, "sys", -1, 0, 0, nullptr, true, "dbo", "Orders]", false},
         "xml(CONTENT [dbo].[Orders]]])"},
        {"xml document", Row{"c", "xml", false, "sys", -1, 0, 0, nullptr, true, "dbo", "Orders", true},
         "xml(DOCUMENT [dbo].[Orders])"},
        {"length not an integer", row("varchar", false, "20", 0, 0), "varchar(0)"},
    };
    for (const auto &each : cases) {
        // Each row must be accepted before its type is read, since the result is an optional.
        const auto column = declared_column_from_row(each.row);
        ASSERT_TRUE(column) << each.label;
        EXPECT_EQ(column->type, each.type) << each.label;
    }

    const auto named = declared_column_from_row(
        Row{"Name", "nvarchar", false, "sys", 100, 0, 0, "Latin1_General_CS_AS", true, nullptr, nullptr, false});
    // Compares the whole record, so the collation and the nullable flag are covered along with the
    // name and type.
    EXPECT_EQ(named, (DeclaredColumn{"Name", "nvarchar(50)", "Latin1_General_CS_AS", true}));
    EXPECT_FALSE(declared_column_from_row(Row{nullptr, "int"}));
    EXPECT_FALSE(declared_column_from_row(Row{"c", nullptr}));
    // Eleven cells: the DOCUMENT flag is missing, and the row is skipped even though an int column
    // makes no use of it.
    EXPECT_FALSE(declared_column_from_row(Row{"c", "int", false, "sys", 4, 10, 0, nullptr, false, nullptr, nullptr}));
}

}  // namespace
}  // namespace morvex::db::mssql
