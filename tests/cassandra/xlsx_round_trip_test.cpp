// A Cassandra table of every CQL type family exported to XLSX through the program's own command,
// that workbook read by the program's workbook reader and its rows imported into an empty copy as
// the import dialog sends them, the copy then checked against the source by an outside client.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cassandra/connected_commands.hpp"
#include "cassandra/every_type_table.hpp"
#include "export/workbook_round_trip.hpp"

namespace morvex::db::cassandra {
namespace {

using Json = nlohmann::json;
namespace outside = testing::cassandra;

class CassandraXlsxRoundTrip : public outside::ConnectedCommandsTest {
protected:
    CassandraXlsxRoundTrip() : ConnectedCommandsTest("morvex_cql_xlsx") {}
};

TEST_F(CassandraXlsxRoundTrip, AnExportedWorkbookImportsIntoAnEmptyCopy) {
    run_outside(outside::empty_source_and_copy_script());
    // Integers past 2^53, the extreme doubles, a negative zero, midnights and milliseconds: what a
    // workbook's numbers and dates could lose.
    run_outside(
        "INSERT INTO source (id, ck, ti, si, vi, de, fl, db, bo, tx, asci, bl, da, tm, ts, du, ip, uu, tu, li, se, "
        "ma, tp, ud, ve) VALUES (1, 123456789012345678, -5, 300, 123456789012345678901234567890, 12.50, 1.5, "
        "-0.0, true, 'it''s, \"quoted\"\nover lines', 'plain', 0xcafe, '2024-02-29', '01:02:03.5', "
        "'2023-11-14 22:13:20.123Z', 1h30m, '::1', 5f7c9a52-3b0e-4d5c-9c44-2f3a1b6d7e80, "
        "d2177dd0-eaa2-11de-a572-001b779c76e3, [3, 1, 2], {'b', 'a'}, {'x': 1, 'y': -2}, (7, 'seven'), "
        "{street: 'Main', number: 4}, [0.5, -2.25]);\n"
        "INSERT INTO source (id, ck, de, db, vi, da, ts) VALUES (-2, -9007199254740993, -0.001, "
        "1.7976931348623157e+308, -9007199254740993, '1900-01-01', '2024-02-29 00:00:00.000Z');\n"
        "INSERT INTO source (id, ck, bo, tx, db, ts, da) VALUES (3, 9007199254740992, false, 'x', "
        "4.9e-324, '1970-01-01 00:00:00.001Z', '9999-12-31');\n");

    const auto file = scratch_.path() / "source.xlsx";
    const Json request{{"connection_id", "src"}, {"database", keyspace_}, {"schema", keyspace_},
                       {"table", "source"},      {"format", "xlsx"},      {"filter", nullptr}};
    ASSERT_EQ(call("export_table_to_file", {{"request", request}, {"filePath", file.string()}}), "ok: null");
    const auto sheet = exporting::testing::read_workbook_as_dialog(*this, file);
    ASSERT_EQ(sheet.rows.size(), 3u);
    EXPECT_EQ(import_rows("copy", sheet.headers, sheet.rows), "ok: 3");

    const auto source = outside::rows_read_outside("SELECT * FROM source", keyspace_);
    ASSERT_EQ(source.size(), 3u);
    EXPECT_EQ(outside::rows_read_outside("SELECT * FROM copy", keyspace_), source);
}

}  // namespace
}  // namespace morvex::db::cassandra
