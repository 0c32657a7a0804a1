// A table of the values a workbook can lose (integers past 2^53, the extreme doubles and a negative
// zero, dates, timestamps with and without milliseconds) exported to XLSX through the program, read
// by its workbook reader and imported into an empty copy as the import dialog sends the rows; the
// engine's own client then reads both tables alike.
#include <gtest/gtest.h>

#include <string>

#include "export/commands_fixture.hpp"
#include "export/workbook_round_trip.hpp"

namespace morvex::exporting::testing {
namespace {

class XlsxRoundTripTest : public ExportCommandsTest {
protected:
    // `sql` read by the engine's client; what it printed, or the failure.
    std::string client(const std::string &sql) const {
        if (GetParam() == Backend::Sqlite) {
            const auto run = morvex::testing::run_program({"sqlite3", "-bail", (scratch_ / "source.db").string()}, {},
                                                          sql);
            return run.exit_status == 0 ? run.output : "failed: " + run.output;
        }
        const auto server = *morvex::testing::pg_server();
        const auto run = morvex::testing::run_program(
            {"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", server.host, "-p",
             std::to_string(server.port), "-U", server.user, "-d", server.database},
            {{"PGPASSWORD", server.password}, {"PGOPTIONS", "-c search_path=" + schema_}}, sql);
        return run.exit_status == 0 ? run.output : "failed: " + run.output;
    }

    // Both tables' rows as the client writes them. SQLite holds a date as the text it was given, so
    // its own date functions read the dates and times there: a workbook gives a day back as its
    // midnight.
    std::string rows_of(const std::string &table_name) const {
        if (GetParam() == Backend::Sqlite)
            return client("SELECT id, bi, db, bo, tx, date(da), strftime('%Y-%m-%d %H:%M:%f', ts) FROM " + table_name +
                          " ORDER BY id;");
        return client("SELECT * FROM " + table_name + " ORDER BY id;");
    }
};

TEST_P(XlsxRoundTripTest, AnExportedWorkbookImportsIntoAnEmptyCopy) {
    const std::string columns = postgres() ? "id integer, bi bigint, db double precision, bo boolean, tx text, "
                                             "da date, ts timestamp(3)"
                                           : "id integer, bi integer, db real, bo boolean, tx text, da date, "
                                             "ts timestamp";
    exec("CREATE TABLE " + table("source") + " (" + columns + ")");
    exec("CREATE TABLE " + table("copy") + " (" + columns + ")");
    const std::string rows[] = {
        "(1, 123456789012345678, '-0.0', true, 'it''s', '2024-02-29', '2023-11-14 22:13:20.123')",
        "(2, -9007199254740993, 1.7976931348623157e308, false, 'x', '1900-01-01', '2024-02-29 00:00:00')",
        "(3, 9007199254740992, 4.9e-324, NULL, 'y', '9999-12-31', '1970-01-01 00:00:00.001')",
    };
    for (const auto &row : rows) exec("INSERT INTO " + table("source") + " VALUES " + row);

    const auto file = scratch_.path() / "source.xlsx";
    ASSERT_EQ(call("export_table_to_file", {{"request", table_request("source", "xlsx")}, {"filePath", file.string()}}),
              "ok: null");
    const auto sheet = read_workbook_as_dialog(*this, file);
    ASSERT_EQ(sheet.rows.size(), 3u);
    const Json import_request{{"connection_id", "src"}, {"database", database_},    {"schema", schema_},
                              {"table", "copy"},        {"columns", sheet.headers}, {"rows", sheet.rows}};
    EXPECT_EQ(call("import_data", {{"request", import_request}}), "ok: 3");

    const auto source = rows_of("source");
    ASSERT_FALSE(source.starts_with("failed")) << source;
    EXPECT_EQ(rows_of("copy"), source);
}

INSTANTIATE_TEST_SUITE_P(Backends, XlsxRoundTripTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backend_name);

}  // namespace
}  // namespace morvex::exporting::testing
