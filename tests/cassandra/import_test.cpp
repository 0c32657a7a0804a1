// Row imports into Cassandra: the statement texts with their quoting, the chunks a scripted node
// receives (a lone row alone, fifty to a batch) and where a refused chunk stops the import, then
// against the real server the rows that arrive, the chunks that stay when a later one fails, and
// values of every JSON kind read back equal by an outside client, and a table's own CSV export
// imported back, a partition's static row among them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cassandra/cql_peer.hpp"
#include "cassandra/driver_fixture.hpp"
#include "cassandra/fixture_client.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/import.hpp"
#include "db/cassandra/statements.hpp"
#include "export/cell_text.hpp"

namespace morvex::db::cassandra {
namespace {

namespace peer = testing::cql;

// Rows (i, "r<i>") for i from 0.
std::vector<Row> numbered_rows(int count) {
    std::vector<Row> rows;
    for (int id = 0; id < count; ++id) rows.push_back({id, fmt::format("r{}", id)});
    return rows;
}

TEST(CqlImportRequest, StatementTextsAndQuoting) {
    const std::vector<std::string> columns = {"id", "na\"me"};
    const auto target = cql_import_target("k\"s", "t\"x", columns);
    EXPECT_EQ(target.table_reference, R"("k""s"."t""x")");
    EXPECT_EQ(target.column_list, R"("id", "na""me")");

    const CqlColumnTypes no_types;
    const UdtDefinitions no_udts;
    const CqlLiteralContext untyped{no_types, no_udts};
    const auto only_request = [&](std::span<const Row> chunk) {
        return batch_text(cql_insert_statements(chunk, target, columns, untyped).value());
    };
    const std::vector<Row> one = {{1, "O'Brien"}};
    EXPECT_EQ(only_request(one), R"(INSERT INTO "k""s"."t""x" ("id", "na""me") VALUES (1, 'O''Brien'))");

    const std::vector<Row> two = {{1, "a"}, {2, nullptr}};
    EXPECT_EQ(only_request(two), "BEGIN BATCH\n"
                                 R"(INSERT INTO "k""s"."t""x" ("id", "na""me") VALUES (1, 'a'))"
                                 ";\n"
                                 R"(INSERT INTO "k""s"."t""x" ("id", "na""me") VALUES (2, NULL))"
                                 "\nAPPLY BATCH");

    // Columns whose types are unknown take every JSON kind as its type-free literal, and a row of
    // another width is written as it stands.
    const std::vector<Row> kinds = {
        {nullptr, true, -7, 1.5, "x", Json::parse(R"([1, "a"])"), Json::parse(R"({"b": 1, "a": 2})")}};
    const auto one_column = cql_import_target("k", "t", std::vector<std::string>{"c"});
    EXPECT_EQ(cql_insert_statements(kinds, one_column, std::vector<std::string>{"c"}, untyped).value(),
              std::vector<std::string>{
                  R"(INSERT INTO "k"."t" ("c") VALUES (NULL, true, -7, 1.5, 'x', [1, 'a'], {'a': 2, 'b': 1}))"});
    EXPECT_EQ(quote_cql_idents(std::vector<std::string>{"a", "", "\"\""}),
              (std::vector<std::string>{"\"a\"", "\"\"", "\"\"\"\"\"\""}));
}

// The texts of a CSV file, each written as its column's type reads it; a value past the columns
// untyped; a value its type cannot take stops the statements.
TEST(CqlImportRequest, CsvTextsAreWrittenInTheirColumnsTypes) {
    const CqlColumnTypes types = {{"id", "int"},          {"ok", "boolean"}, {"price", "decimal"},
                                  {"tags", "list<text>"}, {"name", "text"},  {"u", "uuid"}};
    const UdtDefinitions no_udts;
    const CqlLiteralContext context{types, no_udts};
    const std::vector<std::string> columns = {"id", "ok", "price", "tags", "name", "unknown"};
    const auto target = cql_import_target("k", "t", columns);
    const std::vector<Row> rows = {{"1", "true", "12.50", R"(["a", "b"])", "7", "x", "extra"}};
    EXPECT_EQ(cql_insert_statements(rows, target, columns, context).value(),
              std::vector<std::string>{R"(INSERT INTO "k"."t" ("id", "ok", "price", "tags", "name", "unknown") )"
                                       R"(VALUES (1, true, 12.50, ['a', 'b'], '7', 'x', 'extra'))"});
    const std::vector<std::string> with_uuid = {"id", "u"};
    const std::vector<Row> bad = {{"1", "5f7c9a52-3b0e-4d5c-9c44-2f3a1b6d7e80"}, {"2", "not-a-uuid"}};
    EXPECT_EQ(cql_insert_statements(bad, cql_import_target("k", "t", with_uuid), with_uuid, context).message(),
              "Row 2, column u: Invalid uuid value not-a-uuid");
}

// A counter table's rows add their counters, null adding nothing; the other values name the row.
// A row without a counter to add, a counter that is no integer and a value past the columns are
// refused with their row.
TEST(CqlImportRequest, CounterRowsAddTheirCounters) {
    const CqlColumnTypes types = {{"k", "int"}, {"ck", "text"}, {"hits", "counter"}, {"misses", "counter"}};
    const UdtDefinitions no_udts;
    const CqlLiteralContext context{types, no_udts};
    const std::vector<std::string> columns = {"k", "ck", "hits", "misses"};
    const auto target = cql_import_target("k", "t", columns);
    const std::vector<Row> rows = {{"1", "a", "5", nullptr}, {"2", "b", "-9223372036854775808", "'-3"}};
    EXPECT_EQ(cql_counter_statements(rows, target, columns, context).value(),
              (std::vector<std::string>{
                  R"(UPDATE "k"."t" SET "hits" = "hits" + 5 WHERE "k" = 1 AND "ck" = 'a')",
                  R"(UPDATE "k"."t" SET "hits" = "hits" + -9223372036854775808, "misses" = "misses" - 3 )"
                  R"(WHERE "k" = 2 AND "ck" = 'b')"}));
    const struct {
        Row row;
        const char *message;
    } refused[] = {
        {{"1", "a", nullptr, nullptr}, "Row 8: no counter value to add"},
        {{"1", "a", "1.5", nullptr}, R"(Row 8, column hits: Invalid counter value "1.5": expected an integer)"},
        {{"1", "a", "1", nullptr, "extra"}, "Row 8, value 5: the row has more values than columns"},
    };
    for (const auto &c : refused) {
        const std::vector<Row> one = {c.row};
        EXPECT_EQ(cql_counter_statements(one, target, columns, context, 7).message(), c.message);
    }
}

// The "'" the CSV export puts before a field that could read as a formula is taken off in a column
// of a known type that holds no text, once; a text column and a column of unknown type keep it.
TEST(CqlImportRequest, TheFormulaGuardIsTakenOffOutsideTextColumns) {
    const CqlColumnTypes types = {{"d", "double"}, {"i", "int"},   {"du", "duration"},
                                  {"t", "text"},   {"a", "ascii"}, {"l", "list<int>"}};
    const UdtDefinitions no_udts;
    const CqlLiteralContext context{types, no_udts};
    const struct {
        const char *column;
        const char *field;
        const char *literal;
    } cases[] = {
        {"d", "'-Infinity", "-Infinity"},
        {"i", "'+5", "5"},
        {"du", "'-1h", "-1h"},
        {"d", "'@1", "'@1'"},
        {"d", "''-5", "'''''-5'"},
        {"d", "'5", "'''5'"},
        {"d", "'", "''''"},
        {"t", "'-x", "'''-x'"},
        {"a", "'=x", "'''=x'"},
        {"unknown", "'-1h", "'''-1h'"},
    };
    for (const auto &c : cases) {
        const std::vector<std::string> columns = {c.column};
        const std::vector<Row> rows = {{c.field}};
        const auto statements = cql_insert_statements(rows, cql_import_target("k", "t", columns), columns, context);
        ASSERT_TRUE(statements) << c.field << ": " << statements.message();
        EXPECT_EQ(statements->front(), fmt::format(R"(INSERT INTO "k"."t" ("{}") VALUES ({}))", c.column, c.literal))
            << c.column << " " << c.field;
    }
}

// A row whose clustering columns are all null and that sets static columns and nothing else but
// its partition key is written by those alone; any other row as it stands, for the node to judge.
TEST(CqlImportRequest, AStaticRowGoesByItsPartitionKeyAndStaticColumns) {
    const CqlColumnTypes types = {{"id", "int"}, {"ck", "text"}, {"ck2", "int"},
                                  {"s", "int"},  {"s2", "text"}, {"v", "int"}};
    const UdtDefinitions no_udts;
    const CqlLiteralContext context{types, no_udts};
    const PartitionColumns partition{{"id"}, {"s", "s2"}, {"ck", "ck2"}};
    const std::vector<std::string> columns = {"id", "ck", "ck2", "s", "s2", "v"};
    const struct {
        Row row;
        const char *statement;
    } cases[] = {
        {{"1", nullptr, nullptr, "10", nullptr, nullptr},
         R"(INSERT INTO "k"."t" ("id", "s", "s2") VALUES (1, 10, NULL))"},
        {{"1", nullptr, nullptr, nullptr, "x", nullptr},
         R"(INSERT INTO "k"."t" ("id", "s", "s2") VALUES (1, NULL, 'x'))"},
        {{"1", "a", "2", "10", nullptr, "5"},
         R"(INSERT INTO "k"."t" ("id", "ck", "ck2", "s", "s2", "v") VALUES (1, 'a', 2, 10, NULL, 5))"},
        {{"1", "a", nullptr, "10", nullptr, nullptr},
         R"(INSERT INTO "k"."t" ("id", "ck", "ck2", "s", "s2", "v") VALUES (1, 'a', NULL, 10, NULL, NULL))"},
        {{"1", nullptr, nullptr, "10", nullptr, "5"},
         R"(INSERT INTO "k"."t" ("id", "ck", "ck2", "s", "s2", "v") VALUES (1, NULL, NULL, 10, NULL, 5))"},
        {{"1", nullptr, nullptr, nullptr, nullptr, nullptr},
         R"(INSERT INTO "k"."t" ("id", "ck", "ck2", "s", "s2", "v") VALUES (1, NULL, NULL, NULL, NULL, NULL))"},
    };
    const auto target = cql_import_target("k", "t", columns);
    for (const auto &c : cases) {
        const std::vector<Row> rows = {c.row};
        const auto statements = cql_insert_statements(rows, target, columns, context, partition);
        ASSERT_TRUE(statements) << statements.message();
        EXPECT_EQ(statements->front(), c.statement);
    }
    // Without a clustering column among the columns the row is written as it stands.
    const std::vector<std::string> no_clustering = {"id", "s", "v"};
    const std::vector<Row> rows = {{"1", "10", nullptr}};
    EXPECT_EQ(cql_insert_statements(rows, cql_import_target("k", "t", no_clustering), no_clustering, context, partition)
                  ->front(),
              R"(INSERT INTO "k"."t" ("id", "s", "v") VALUES (1, 10, NULL))");
}

class CqlImportOnAScriptedNode : public ::testing::Test {
protected:
    std::shared_ptr<CassandraDriver> connect(const peer::CqlPeer &node) {
        cql::SessionOptions options;
        options.contact_point = node.contact_point();
        auto driver = run(CassandraDriver::connect_with(std::move(options)));
        EXPECT_TRUE(driver) << driver.message();
        return driver ? std::move(driver).value() : nullptr;
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    // Each request of rows the node received: "INSERT" for a lone statement, "BATCH(n)" for a batch of n.
    static std::vector<std::string> shapes(const peer::CqlPeer &node) {
        std::vector<std::string> seen;
        for (const auto &connection : node.connections()) {
            for (const auto &query : connection.queries) {
                // The catalog lookups of the columns' types bind their names and are not the rows.
                if (query.text.find(" FROM system_schema.") != std::string::npos) continue;
                // Nor is the lookup of the batch size limit.
                if (query.text.find(" FROM system_views.settings ") != std::string::npos) continue;
                if (query.text.starts_with("BEGIN BATCH\n") && query.text.ends_with("\nAPPLY BATCH")) {
                    std::size_t statements = 0;
                    for (std::size_t at = 0; (at = query.text.find("INSERT INTO", at)) != std::string::npos; ++at)
                        ++statements;
                    seen.push_back(fmt::format("BATCH({})", statements));
                } else {
                    seen.push_back(query.text.starts_with("INSERT INTO ") ? "INSERT" : query.text);
                }
                EXPECT_FALSE(query.page_size) << "unpaged";
                EXPECT_TRUE(query.values.empty()) << "no bound values";
            }
        }
        return seen;
    }

    runtime::Runtime runtime_;
};

TEST_F(CqlImportOnAScriptedNode, FiftyRowsToARequestALoneRowAlone) {
    const struct {
        int rows;
        std::vector<std::string> shapes;
    } cases[] = {
        {1, {"INSERT"}},
        {2, {"BATCH(2)"}},
        {50, {"BATCH(50)"}},
        {51, {"BATCH(50)", "INSERT"}},
        {120, {"BATCH(50)", "BATCH(50)", "BATCH(20)"}},
    };
    for (const auto &c : cases) {
        peer::CqlPeer node;
        auto driver = connect(node);
        ASSERT_TRUE(driver);
        const auto imported = run(driver->import_data("ks", "ignored", "t", {"id", "name"}, numbered_rows(c.rows)));
        ASSERT_TRUE(imported) << c.rows << ": " << imported.message();
        EXPECT_EQ(*imported, static_cast<std::uint64_t>(c.rows));
        EXPECT_EQ(shapes(node), c.shapes) << c.rows;
    }

    // No rows: nothing is sent (there is no session to send it on).
    CassandraDriver without_session(nullptr);
    EXPECT_EQ(run(without_session.import_data("ks", "ks", "t", {"id"}, {})).value(), 0u);
}

TEST_F(CqlImportOnAScriptedNode, ARefusedChunkEndsTheImport) {
    peer::CqlPeer node;
    node.script("'r60'", peer::Reply::error(0x2200, "Invalid STRING constant (r60) for \"id\" of type int"));
    auto driver = connect(node);
    ASSERT_TRUE(driver);
    const auto imported = run(driver->import_data("ks", "ks", "t", {"id", "name"}, numbered_rows(120)));
    EXPECT_EQ(imported.message(), "Rows 51 to 100 were not imported: Invalid STRING constant (r60) for \"id\" of type "
                                  "int. The 50 rows before them were imported.");
    EXPECT_EQ(shapes(node), (std::vector<std::string>{"BATCH(50)", "BATCH(50)"})) << "the third chunk is never sent";
}

// A chunk whose write the node took but could not confirm, or whose answer never came whole, may
// have been written; one the node refused before writing was not.
TEST_F(CqlImportOnAScriptedNode, AChunkWhoseOutcomeIsUnknownIsNeverSaidNotImported) {
    const struct {
        const char *label;
        peer::Reply answer;
        const char *failure;  // {} is the node's contact point
        bool written_unknown;
    } cases[] = {
        {"write time-out", peer::Reply::error(0x1100, "Operation timed out - received only 0 responses."),
         "Operation timed out - received only 0 responses. (write time-out)", true},
        {"write failure", peer::Reply::error(0x1500, "Operation failed - received 0 responses and 1 failures"),
         "Operation failed - received 0 responses and 1 failures (write failure)", true},
        {"closed", peer::Reply::result(peer::void_result()).closing(),
         "The Cassandra server at {} closed the connection", true},
        {"torn", peer::Reply::result(peer::void_result()).torn(),
         "The connection to the Cassandra server at {} was closed in the middle of a response", true},
        {"unavailable", peer::Reply::error(0x1000, "Cannot achieve consistency level ONE"),
         "Cannot achieve consistency level ONE", false},
        {"overloaded", peer::Reply::error(0x1001, "Too many in flight hints"), "Too many in flight hints", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        peer::CqlPeer node;
        node.script("'r60'", c.answer);
        auto driver = connect(node);
        ASSERT_TRUE(driver);
        const auto imported = run(driver->import_data("ks", "ks", "t", {"id", "name"}, numbered_rows(120)));
        EXPECT_EQ(imported.message(),
                  fmt::format("Rows 51 to 100 {}: {}. The 50 rows before them were imported.",
                              c.written_unknown ? "may or may not have been written" : "were not imported",
                              fmt::format(fmt::runtime(c.failure), node.contact_point())));
        EXPECT_EQ(shapes(node), (std::vector<std::string>{"BATCH(50)", "BATCH(50)"}))
            << "the third chunk is never sent";
    }
}

// ---- against the real server ---------------------------------------------------------------------

constexpr const char *keyspace = "morvex_cql_import";

class CassandraImport : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraImport() : CassandraDriverTest(keyspace) {}

    // The table, created when missing and emptied.
    void fresh(const std::string &name, const std::string &columns) {
        must(fmt::format("CREATE TABLE IF NOT EXISTS {} ({})", table(name), columns));
        must(fmt::format("TRUNCATE {}", table(name)));
    }

    // The rows of `cql` as the fixture client reads them.
    static nlohmann::json read_back(const std::string &cql) {
        return testing::cassandra::rows_read_outside(cql, keyspace);
    }
};

TEST_F(CassandraImport, RowsArriveAndChunksBeforeARefusedOneStay) {
    fresh("seen", "id int PRIMARY KEY, name text, seen inet");
    const auto imported = run(driver_->import_data(keyspace, "ignored", "seen", {"id", "name"}, numbered_rows(120)));
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(*imported, 120u);
    EXPECT_EQ(read_back("SELECT COUNT(*) FROM seen"), nlohmann::json::parse("[[120]]"));
    EXPECT_EQ(read_back("SELECT id, name FROM seen WHERE id = 119"), nlohmann::json::parse(R"([[119, "r119"]])"));

    // The refusal is the server's text, and says which rows were not imported and which were.
    const auto console = run(driver_->execute_query(
        "", fmt::format("INSERT INTO {} (\"id\", \"seen\") VALUES (60, 'not an address')", table("seen"))));
    ASSERT_FALSE(console);
    const struct {
        std::size_t bad_row;
        std::string message;
        const char *count;
        const char *kept;
    } cases[] = {
        {74,
         fmt::format("Rows 51 to 100 were not imported: {}. The 50 rows before them were imported.", console.message()),
         "[[50]]", "[[0], [49]]"},
        {3, fmt::format("Rows 1 to 50 were not imported: {}. Nothing was imported.", console.message()), "[[0]]", "[]"},
    };
    for (const auto &c : cases) {
        fresh("seen", "id int PRIMARY KEY, name text, seen inet");
        auto rows = numbered_rows(120);
        for (auto &row : rows) row.emplace_back("127.0.0.1");
        rows[c.bad_row][2] = "not an address";
        const auto refused = run(driver_->import_data(keyspace, "ignored", "seen", {"id", "name", "seen"}, rows));
        ASSERT_FALSE(refused) << c.bad_row;
        EXPECT_EQ(refused.message(), c.message);
        EXPECT_EQ(read_back("SELECT COUNT(*) FROM seen"), nlohmann::json::parse(c.count)) << c.bad_row;
        EXPECT_EQ(read_back("SELECT id FROM seen WHERE id IN (0, 49, 50, 100, 119)"), nlohmann::json::parse(c.kept));
    }
}

// A chunk's rows go in batches within the node's batch size limit, down to a row alone where it
// alone passes it: 1.1 KB rows, fifty of which pass 50 KiB, all arrive. A refused batch names its
// own rows, none of which arrive, and all the rows before them do.
TEST_F(CassandraImport, WideRowsGoInBatchesWithinTheNodesLimit) {
    fresh("wide_seen", "id int PRIMARY KEY, name text, seen inet");
    auto rows = numbered_rows(120);
    for (auto &row : rows) row[1] = std::string(1100, 'w');
    const auto imported = run(driver_->import_data(keyspace, "ignored", "wide_seen", {"id", "name"}, rows));
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(*imported, 120u);
    EXPECT_EQ(read_back("SELECT COUNT(*) FROM wide_seen"), nlohmann::json::parse("[[120]]"));

    fresh("wide_seen", "id int PRIMARY KEY, name text, seen inet");
    for (auto &row : rows) row.emplace_back("127.0.0.1");
    rows[74][2] = "not an address";
    const auto refused = run(driver_->import_data(keyspace, "ignored", "wide_seen", {"id", "name", "seen"}, rows));
    ASSERT_FALSE(refused);
    int first = 0;
    int last = 0;
    ASSERT_EQ(std::sscanf(refused.message().c_str(), "Rows %d to %d were not imported: ", &first, &last), 2)
        << refused.message();
    EXPECT_TRUE(first > 50 && first <= 75 && last >= 75 && last < 100) << refused.message();
    EXPECT_TRUE(refused.message().ends_with(fmt::format(". The {} rows before them were imported.", first - 1)))
        << refused.message();
    // The rows before the refused batch arrived, and none of its own or after it.
    EXPECT_EQ(read_back("SELECT COUNT(*) FROM wide_seen"), nlohmann::json::array({nlohmann::json::array({first - 1})}));
    EXPECT_EQ(read_back(fmt::format("SELECT COUNT(*) FROM wide_seen WHERE id = {}", first - 2)),
              nlohmann::json::parse("[[1]]"));
}

// The program's own CSV export of rows that each carry 70 KB imports back, each row alone.
TEST_F(CassandraImport, ATablesOwnExportOfSeventyKilobyteRowsImportsBack) {
    fresh("seventy", "id int PRIMARY KEY, body text, n int");
    fresh("seventy_back", "id int PRIMARY KEY, body text, n int");
    for (int id = 0; id < 32; ++id) {
        const auto body = fmt::format("{}{}", id,
                                      std::string(std::size_t{70} * 1000, static_cast<char>('a' + id % 26)));
        must(fmt::format("INSERT INTO {} (id, body, n) VALUES ({}, '{}', {})", table("seventy"), id, body, id * 3));
    }
    const auto shown = must(fmt::format("SELECT id, body, n FROM {}", table("seventy")));
    ASSERT_EQ(shown.rows.size(), 32u);
    std::vector<Row> rows;
    for (const auto row : shown.rows) {
        Row fields;
        for (const auto &cell : row) {
            std::string field;
            exporting::append_csv_value(field, cell);
            fields.emplace_back(std::move(field));
        }
        rows.push_back(std::move(fields));
    }
    const auto imported = run(driver_->import_data(keyspace, "ignored", "seventy_back", {"id", "body", "n"}, rows));
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(*imported, 32u);
    EXPECT_EQ(read_back("SELECT COUNT(*) FROM seventy_back"), nlohmann::json::parse("[[32]]"));
    const auto rows_of = [](const char *name) { return read_back(fmt::format("SELECT id, body, n FROM {}", name)); };
    EXPECT_EQ(rows_of("seventy_back"), rows_of("seventy"));
}

// A request that times out went out: the node may still write it (one with a 600,000-digit varint
// it writes some seconds later), so its rows are said to be unknown, never not imported.
TEST_F(CassandraImport, ARequestThatTimedOutMayHaveBeenWritten) {
    fresh("slow", "id int PRIMARY KEY, v varint");
    const auto impatient = driver_timing_out_after(std::chrono::seconds(2));
    ASSERT_TRUE(impatient);
    auto rows = numbered_rows(51);
    for (auto &row : rows) row[1] = "1";
    rows[50][1] = "9" + std::string(599'999, '7');
    const auto imported = run(impatient->import_data(keyspace, "ignored", "slow", {"id", "v"}, rows));
    EXPECT_EQ(imported.message(),
              fmt::format("Row 51 may or may not have been written: The Cassandra server at {}:{} did not "
                          "answer within 2 seconds (request time-out). The 50 rows before them were imported.",
                          server_.host, server_.port));
    EXPECT_EQ(read_back("SELECT COUNT(*) FROM slow WHERE id IN (0, 49)"), nlohmann::json::parse("[[2]]"));
}

// A value the typed conversion refuses names its row and column, before its chunk is sent.
TEST_F(CassandraImport, AValueItsTypeRefusesNamesItsRowAndColumn) {
    const struct {
        std::size_t bad_row;
        std::size_t bad_column;
        const char *bad_value;
        const char *message;
        const char *count;
    } cases[] = {
        {74, 0, "xyz", "Row 75, column id: Invalid uuid value xyz. The 50 rows before them were imported.", "[[50]]"},
        {2, 0, "xyz", "Row 3, column id: Invalid uuid value xyz. Nothing was imported.", "[[0]]"},
        // The node would refuse the whole request and name no row.
        {54, 1, "2147483648",
         "Row 55, column n: Invalid int value 2147483648: expected an integer from -2147483648 to 2147483647. The 50 "
         "rows before them were imported.",
         "[[50]]"},
        {54, 1, "1.0",
         "Row 55, column n: Invalid int value 1.0: expected an integer from -2147483648 to 2147483647. The 50 rows "
         "before them were imported.",
         "[[50]]"},
    };
    for (const auto &c : cases) {
        fresh("uuids", "id uuid PRIMARY KEY, n int");
        std::vector<Row> rows;
        for (int n = 0; n < 120; ++n) rows.push_back({fmt::format("00000000-0000-0000-0000-{:012}", n), n});
        rows[c.bad_row][c.bad_column] = c.bad_value;
        const auto refused = run(driver_->import_data(keyspace, "ignored", "uuids", {"id", "n"}, rows));
        EXPECT_EQ(refused.message(), c.message);
        EXPECT_EQ(read_back("SELECT COUNT(*) FROM uuids"), nlohmann::json::parse(c.count)) << c.bad_row;
    }
}

// A counter table takes no INSERT: each row's counters are added to it, in unlogged batches, the
// most negative value among them; a failed batch may have been applied in part, and says so.
TEST_F(CassandraImport, ACounterTablesRowsAddTheirCounters) {
    fresh("counted", "k int PRIMARY KEY, hits counter, misses counter");
    std::vector<Row> rows;
    for (int k = 0; k < 120; ++k) rows.push_back({fmt::format("{}", k), fmt::format("{}", k), nullptr});
    rows[1] = {"1", "-9223372036854775808", "'-3"};
    for (int round = 0; round < 2; ++round) {
        const auto imported = run(driver_->import_data(keyspace, "ignored", "counted", {"k", "hits", "misses"}, rows));
        ASSERT_TRUE(imported) << imported.message();
        EXPECT_EQ(*imported, 120u);
    }
    EXPECT_EQ(read_back("SELECT COUNT(*) FROM counted"), nlohmann::json::parse("[[120]]"));
    // Counters wrap: the smallest value added twice is 0.
    EXPECT_EQ(read_back("SELECT k, hits, misses FROM counted WHERE k IN (0, 1, 119)"),
              nlohmann::json::parse("[[0, 0, null], [1, 0, -6], [119, 238, null]]"));

    fresh("counted", "k int PRIMARY KEY, hits counter, misses counter");
    rows[74][0] = nullptr;
    const auto refused = run(driver_->import_data(keyspace, "ignored", "counted", {"k", "hits", "misses"}, rows));
    EXPECT_TRUE(refused.message().starts_with("Rows 51 to 100 may have been imported in part: ")) << refused.message();
    EXPECT_TRUE(refused.message().ends_with(". The 50 rows before them were imported.")) << refused.message();
    EXPECT_EQ(read_back("SELECT COUNT(*) FROM counted"), nlohmann::json::parse("[[50]]"));
}

TEST_F(CassandraImport, EveryJsonKindReadsBackEqual) {
    fresh("kinds", "id int PRIMARY KEY, flag boolean, ratio double, big bigint, label text, tags list<text>, "
                   "scores map<text, int>, missing text, \"we\"\"ird col\" text");
    const std::vector<std::string> columns = {"id",   "flag",   "ratio",   "big",        "label",
                                              "tags", "scores", "missing", "we\"ird col"};
    const auto values = nlohmann::json::parse(
        R"([1, true, 2.5, 1234567890123, "it's \"quoted\" -- /* not a comment */", ["a", "b'c"],
            {"y": 2, "x": 1}, null, "q"])");
    const std::vector<Row> rows = {values.get<Row>()};
    const auto imported = run(driver_->import_data(keyspace, "ignored", "kinds", columns, rows));
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(*imported, 1u);

    // The fixture client writes maps as [key, value] pairs.
    EXPECT_EQ(read_back("SELECT id, flag, ratio, big, label, tags, scores, missing, \"we\"\"ird col\" FROM kinds"),
              nlohmann::json::parse(R"([[1, true, 2.5, 1234567890123, "it's \"quoted\" -- /* not a comment */",
                                         ["a", "b'c"], [["x", 1], ["y", 2]], null, "q"]])"));
}

// The CSV export puts "'" before a field a spreadsheet would read as a formula (one that starts
// with - + = or @ and is no plain number); in a column that holds no text such a quote can only be
// that guard, and the import takes it off. A text column keeps what it is given. A decimal of
// scale -2^31, which the node's literal parser refuses, goes as its bytes.
TEST_F(CassandraImport, ATablesOwnCsvExportImportsBack) {
    const char *columns_text =
        "id int PRIMARY KEY, dbl double, flt float, dur duration, ts timestamp, d date, dec decimal, label text";
    fresh("exported_rows", columns_text);
    fresh("exported_rows_back", columns_text);
    const struct {
        const char *values;               // the row as the outside client inserts it
        std::vector<std::string> fields;  // the CSV fields the export writes of it
    } cases[] = {
        {"1, -Infinity, -Infinity, -1h, -62167219200001, '2146763755', blobAsDecimal(0x8000000000), '''=x'",
         {"1", "'-Infinity", "'-Infinity", "'-1h", "'-0001-12-31 23:59:59.999Z", "'-0001-01-01", "0E2147483648",
          "'=x"}},
        {"2, -1.5, NaN, -P1Y2M3DT4H5M6S, 253402300800000, '2150416545', 1.50, 'x'",
         {"2", "-1.5", "NaN", "'-1y2mo3d4h5m6s", "'+10000-01-01 00:00:00.000Z", "'+10000-01-01", "1.50", "x"}},
    };
    const std::vector<std::string> columns = {"id", "dbl", "flt", "dur", "ts", "d", "dec", "label"};
    const auto column_list = fmt::format("{}", fmt::join(columns, ", "));
    for (const auto &c : cases) {
        const auto written = testing::cassandra::run_cql(
            {fmt::format("INSERT INTO exported_rows ({}) VALUES ({})", column_list, c.values)}, keyspace);
        ASSERT_EQ(written.exit_status, 0) << written.output;
    }
    const auto shown = must(fmt::format("SELECT {} FROM {} WHERE id IN (1, 2)", column_list, table("exported_rows")));
    ASSERT_EQ(shown.rows.size(), std::size(cases));
    std::vector<Row> rows;
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        std::vector<std::string> fields;
        for (const auto &cell : shown.rows[at]) {
            exporting::append_csv_value(fields.emplace_back(), cell);
        }
        EXPECT_EQ(fields, cases[at].fields);
        rows.emplace_back(fields.begin(), fields.end());
    }

    const auto imported = run(driver_->import_data(keyspace, "ignored", "exported_rows_back", columns, rows));
    ASSERT_TRUE(imported) << imported.message();
    // The outside client reads no instant outside the years 1-9999: those come as their bytes.
    const auto both_rows = [&](const char *name) {
        return read_back(fmt::format(
            "SELECT id, dbl, flt, dur, timestampAsBlob(ts), d, decimalAsBlob(dec), label FROM {} WHERE id IN (1, 2)",
            name));
    };
    EXPECT_EQ(both_rows("exported_rows_back"), both_rows("exported_rows"));
}

// The CSV export writes a partition that holds static values and no rows as a row with null
// clustering columns ("1,,10,"); it imports back as the partition's static values.
TEST_F(CassandraImport, AStaticRowWithoutRowsImportsBack) {
    const char *columns_text = "id int, ck text, s int static, v int, PRIMARY KEY (id, ck)";
    fresh("with_static", columns_text);
    fresh("with_static_back", columns_text);
    const auto written = testing::cassandra::run_cql({"INSERT INTO with_static (id, s) VALUES (1, 10)",
                                                      "INSERT INTO with_static (id, ck, s, v) VALUES (2, 'a', 20, 5)"},
                                                     keyspace);
    ASSERT_EQ(written.exit_status, 0) << written.output;
    const auto shown = must(fmt::format("SELECT id, ck, s, v FROM {} WHERE id IN (1, 2)", table("with_static")));
    std::vector<std::string> lines;
    std::vector<Row> rows;
    for (const auto row : shown.rows) {
        exporting::append_csv_row(lines.emplace_back(), row);
        // The import reads an empty field as null.
        Row values;
        for (const auto &cell : row) {
            std::string field;
            exporting::append_csv_value(field, cell);
            values.push_back(field.empty() ? Json() : Json(field));
        }
        rows.push_back(std::move(values));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"1,,10,", "2,a,20,5"}));

    const auto imported = run(
        driver_->import_data(keyspace, "ignored", "with_static_back", {"id", "ck", "s", "v"}, rows));
    ASSERT_TRUE(imported) << imported.message();
    EXPECT_EQ(*imported, 2u);
    const auto both_rows = [&](const char *name) {
        return read_back(fmt::format("SELECT id, ck, s, v FROM {} WHERE id IN (1, 2)", name));
    };
    EXPECT_EQ(both_rows("with_static_back"), both_rows("with_static"));
    EXPECT_EQ(both_rows("with_static_back"), nlohmann::json::parse(R"([[1, null, 10, null], [2, "a", 20, 5]])"));
}

}  // namespace
}  // namespace morvex::db::cassandra
