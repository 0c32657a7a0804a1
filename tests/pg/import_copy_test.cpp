// Imports that go by COPY against the real test server: for every kind of row the server refuses,
// and for rows it stores, the answer and the rows (read back by psql) are those of the INSERTs
// alone; tables that COPY would fill otherwise (a rule, a statement trigger, an identity column
// GENERATED ALWAYS, a foreign key within the partition tree, a CHECK reading the table), a session
// with a statement timeout and CockroachDB keep the INSERTs; chunks that cannot go by COPY follow it
// by INSERT; a refusal COPY meets before the INSERTs' own answers in their words; a COPY cancelled
// or terminated commits nothing.
#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/pg_common/changes.hpp"
#include "pg/psql_oracle.hpp"
#include "pg/write_fixture.hpp"
#include "platform/program_run.hpp"
#include "records/json_text.hpp"
#include "runtime/race_with_token.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::WriteTest;

constexpr int row_count = 1250;  // three chunks

// Row k of a plain import into ours.kinds, as the request's JSON text: every value a text or null,
// with the characters COPY's text format escapes, JSON escapes and a value shaped like its NULL.
std::string plain_row(int k) {
    return fmt::format(R"(["{}", "{}.5", "{}", "ab", "abcd   ", "2024-05-06", "2024-05-06 10:20:30+02", "{}", )"
                       R"("t{}\tTab\nLF\rCR \\ \\N \u00fc\u00FC\ud83d\ude00 \b\f\/ \"q\" '", {}])",
                       k, k, k % 7, k % 50 + 1, k, k % 3 == 0 ? "null" : "\"\"");
}

// The rows 1 .. row_count, the rows numbered in `replaced` replaced by their texts there.
std::string rows_text(const std::map<int, std::string> &replaced = {}) {
    std::string text = "[";
    for (int k = 1; k <= row_count; ++k) {
        if (k > 1) text += ",";
        const auto found = replaced.find(k);
        text += found == replaced.end() ? plain_row(k) : found->second;
    }
    return text + "]";
}

// Row k with `cells` after its key, the rest null.
std::string row_of(int k, const std::string &cells) {
    std::string row = fmt::format(R"(["{}", {})", k, cells);
    for (std::size_t commas = std::count(cells.begin(), cells.end(), ','); commas < 8; ++commas) row += ", null";
    return row + "]";
}

const std::vector<std::string> kinds_columns = {"id", "n", "c", "s", "v", "d", "ts", "p", "t", "e"};

class ImportCopyTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(open(
            "import_copy",
            {
                "CREATE SCHEMA ours",
                "CREATE DOMAIN ours.short_text AS text CHECK (length(VALUE) < 8)",
                "CREATE TABLE ours.parent (id int PRIMARY KEY)",
                "INSERT INTO ours.parent SELECT generate_series(1, 100)",
                // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement written over two lines
                "CREATE TABLE ours.kinds (id int PRIMARY KEY, n numeric NOT NULL, c int CHECK (c >= 0), "
                "s ours.short_text, v varchar(6), d date, ts timestamptz, p int REFERENCES ours.parent, t text, e text)",
            }));
    }

    std::string import_by(ImportWay way, const std::string &table, const std::vector<std::string> &columns,
                          const records::ImportRows &rows) {
        auto pool = pool_on(database_);
        const auto imported = run(pg_common::import_data(pool, "ours", table, columns, rows, way));
        return imported ? std::to_string(*imported) : imported.message();
    }

    // The table's rows as psql reads them, in key order.
    std::string stored(const std::string &table) {
        return testing::psql_in(
            server_, database_,
            fmt::format("SELECT count(*), md5(coalesce(string_agg(t::text, E'\\n' ORDER BY t::text), "
                        "'')) FROM ours.{} t;",
                        table));
    }

    static bool sent_copy(const StatementTrace &trace) { return !trace.containing("COPY ").empty(); }
};

// Each way on the same rows, in a table emptied first: the same answer, the same rows; the INSERTs'
// answer is the one seen before COPY existed.
TEST_F(ImportCopyTest, EveryAnswerAndEveryStoredRowIsTheInsertsOwn) {
    struct Case {
        const char *label;
        std::string rows;
        std::string outcome;
        bool copied;  // whether the COPY way sends a COPY
    };
    const std::string ok = std::to_string(row_count);
    const std::string refused = "error returned from database: ";
    const std::string foreign_key = refused + R"(insert or update on table "kinds" violates foreign key constraint )"
                                              R"("kinds_p_fkey")";
    const Case cases[] = {
        {"every row stored", rows_text(), ok, true},
        {"a bad type input in the third chunk", rows_text({{1100, row_of(1100, R"("1", "x")")}}),
         refused + R"(invalid input syntax for type integer: "x")", true},
        {"a null where NOT NULL", rows_text({{700, row_of(700, "null")}}),
         refused + R"(null value in column "n" of relation "kinds" violates not-null constraint)", true},
        {"a CHECK", rows_text({{900, row_of(900, R"("1", "-1")")}}),
         refused + R"(new row for relation "kinds" violates check constraint "kinds_c_check")", true},
        {"a domain CHECK", rows_text({{600, row_of(600, R"("1", "1", "too long text")")}}),
         refused + R"(value for domain ours.short_text violates check constraint "short_text_check")", true},
        {"a repeated key", rows_text({{1201, plain_row(3)}}),
         refused + R"(duplicate key value violates unique constraint "kinds_pkey")", true},
        {"a foreign key", rows_text({{1000, row_of(1000, R"("1", "1", null, null, null, null, "5000")")}}), foreign_key,
         true},
        {"a varchar too long", rows_text({{800, row_of(800, R"("1", "1", null, "abcdefg")")}}),
         refused + "value too long for type character varying(6)", true},
        // The first chunk's INSERT fails at its end on the key; COPY would stop first at row 600.
        {"a foreign key before a bad input",
         rows_text({{10, row_of(10, R"("1", "1", null, null, null, null, "5000")")}, {600, row_of(600, R"("1", "x")")}}),
         foreign_key, true},
        {"a long year, written by its column's type",
         rows_text({{5, row_of(5, R"("1", "1", null, null, "+10000-01-01", "+10000-01-01 10:00:00+00", null, "+1")")}}),
         ok, true},
        {"a U+0000", rows_text({{5, row_of(5, R"("1", "1", null, null, null, null, null, "a\u0000b")")}}),
         "The value for column 't' in row 5 holds the character U+0000, which PostgreSQL does not accept; nothing "
         "was saved.",
         false},
        // The chunks from the number on go by INSERT.
        {"a number in the third chunk", rows_text({{1100, row_of(1100, "2.5")}}), ok, true},
        {"a row of another length", rows_text({{1100, R"(["1100", "1"])"}}),
         refused + "VALUES lists must all be the same length", true},
        {"a number in the first row", rows_text({{1, R"([1, "1", null, null, null, null, null, null, null, null])"}}),
         ok, false},
        {"an object", rows_text({{1, row_of(1, R"("1", "1", null, null, null, null, null, {"a": 1})")}}), ok, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto rows = records::ImportRows::from_array_text(c.rows);
        ASSERT_TRUE(rows.ok()) << rows.message();
        auto whole = records::parse_json_text(c.rows, records::LongNumbers::kept_whole);
        ASSERT_TRUE(whole.ok()) << whole.message();
        std::vector<Row> documents;
        for (auto &row : *whole) documents.emplace_back(row.get_ref<Json::array_t &>());

        prepare("TRUNCATE ours.kinds");
        EXPECT_EQ(import_by(ImportWay::literal_inserts, "kinds", kinds_columns, *rows), c.outcome);
        const std::string by_inserts = stored("kinds");
        if (c.outcome != ok) {
            EXPECT_EQ(by_inserts, "0|d41d8cd98f00b204e9800998ecf8427e\n");
        }
        for (const records::ImportRows &held : {*rows, records::ImportRows(documents)}) {
            prepare("TRUNCATE ours.kinds");
            StatementTrace trace;
            EXPECT_EQ(import_by(ImportWay::copy_where_same, "kinds", kinds_columns, held), c.outcome);
            EXPECT_EQ(stored("kinds"), by_inserts);
            EXPECT_EQ(sent_copy(trace), c.copied);
        }
    }
}

// Tables that COPY would fill otherwise keep their INSERTs: a rule runs for every row, a statement
// trigger once per chunk, and an identity column GENERATED ALWAYS refuses a value.
TEST_F(ImportCopyTest, TablesThatCopyWouldFillOtherwiseKeepTheInserts) {
    prepare("CREATE TABLE ours.ruled (id text, note text)");
    prepare("CREATE TABLE ours.ruled_log (id text)");
    prepare("CREATE RULE logged AS ON INSERT TO ours.ruled DO ALSO INSERT INTO ours.ruled_log VALUES (NEW.id)");
    prepare("CREATE TABLE ours.counted (id text, note text)");
    prepare("CREATE TABLE ours.fired (n int)");
    prepare("CREATE FUNCTION ours.count_statement() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN INSERT INTO ours.fired VALUES (1); RETURN NULL; END$$");
    prepare("CREATE TRIGGER counting AFTER INSERT ON ours.counted FOR EACH STATEMENT "
            "EXECUTE FUNCTION ours.count_statement()");
    prepare("CREATE TABLE ours.always (id int GENERATED ALWAYS AS IDENTITY, note text)");
    std::string text = "[";
    for (int k = 1; k <= 1200; ++k) text += fmt::format(R"({}["{}", "n{}"])", k == 1 ? "" : ",", k, k);
    auto rows = records::ImportRows::from_array_text(text + "]");
    ASSERT_TRUE(rows.ok()) << rows.message();

    struct Case {
        const char *table;
        std::string outcome;
        const char *effect;  // a query of what the table's own rules or triggers did
        std::string effect_seen;
    };
    const Case cases[] = {
        {"ruled", "1200", "SELECT count(*) FROM ours.ruled_log", "1200"},
        {"counted", "1200", "SELECT count(*) FROM ours.fired", "3"},
        {"always", R"(error returned from database: cannot insert a non-DEFAULT value into column "id")",
         "SELECT count(*) FROM ours.always", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        StatementTrace trace;
        EXPECT_EQ(import_by(ImportWay::copy_where_same, c.table, {"id", "note"}, *rows), c.outcome);
        EXPECT_FALSE(sent_copy(trace));
        EXPECT_EQ(value(c.effect), c.effect_seen);
    }
    // Left out of the import, the identity column takes its values from COPY too.
    StatementTrace trace;
    EXPECT_EQ(import_by(ImportWay::copy_where_same, "always", {"note"}, std::vector<Row>{{"a"}, {"b"}}), "2");
    EXPECT_TRUE(sent_copy(trace));
    EXPECT_EQ(testing::psql_in(server_, database_, "SELECT string_agg(id || note, ',' ORDER BY id) FROM ours.always;"),
              "1a,2b\n");
}

// Tables whose COPY would store what the INSERTs refuse keep the INSERTs (and a COPY refused for a
// column it names answers as they do), and so does a session
// with a statement timeout (one COPY runs far longer than one chunk's INSERT): a foreign key
// within the partition tree above the target checked at each statement's end, a column named
// longer than the server keeps, a CHECK (of the table or of a domain) that reads the table through
// a volatile function while COPY holds rows back.
TEST_F(ImportCopyTest, TablesWhoseCopyWouldStoreWhatTheInsertsRefuseKeepTheInserts) {
    prepare("CREATE TABLE ours.tree (id int PRIMARY KEY, parent int REFERENCES ours.tree (id)) "
            "PARTITION BY RANGE (id)");
    prepare("CREATE TABLE ours.tree_low PARTITION OF ours.tree FOR VALUES FROM (0) TO (1000000)");
    const std::string long_name(70, 'i');
    prepare(fmt::format(R"(CREATE TABLE ours.named ("{}" int GENERATED ALWAYS AS IDENTITY, note text))", long_name));
    prepare("CREATE TABLE ours.limited (v text)");
    prepare("CREATE FUNCTION ours.limited_count() RETURNS bigint LANGUAGE sql VOLATILE AS "
            "'SELECT count(*) FROM ours.limited'");
    prepare("ALTER TABLE ours.limited ADD CONSTRAINT at_most_three CHECK (ours.limited_count() < 3)");
    prepare("CREATE TABLE ours.domained (v text)");
    prepare("CREATE FUNCTION ours.domained_count() RETURNS bigint LANGUAGE sql VOLATILE AS "
            "'SELECT count(*) FROM ours.domained'");
    prepare("CREATE DOMAIN ours.few AS text CHECK (ours.domained_count() < 3)");
    prepare("ALTER TABLE ours.domained ALTER v TYPE ours.few");
    prepare("CREATE TABLE ours.timed (v text)");
    prepare("CREATE TABLE ours.generated (g int GENERATED ALWAYS AS (1) STORED, v text)");

    // Row 1 names row 600 as its parent: the first chunk's INSERT ends before row 600 is there.
    std::string tree_rows = "[";
    for (int k = 1; k <= 700; ++k)
        tree_rows += fmt::format(R"({}["{}", {}])", k == 1 ? "" : ",", k, k == 1 ? "\"600\"" : "null");
    const std::string five = R"([["0"], ["1"], ["2"], ["3"], ["4"]])";
    struct Case {
        const char *table;
        std::vector<std::string> columns;
        std::string rows;
        std::string outcome;
        bool copied = false;  // whether a COPY is sent (and refused) first
    };
    const std::string refused = "error returned from database: ";
    const Case cases[] = {
        {"tree_low",
         {"id", "parent"},
         tree_rows + "]",
         refused + R"(insert or update on table "tree_low" violates foreign key constraint "tree_parent_fkey")"},
        {"named",
         {long_name, "note"},
         R"([["100", "x"]])",
         refused + fmt::format(R"(cannot insert a non-DEFAULT value into column "{}")", std::string(63, 'i'))},
        {"limited",
         {"v"},
         five,
         refused + R"(new row for relation "limited" violates check constraint "at_most_three")"},
        {"domained", {"v"}, five, refused + R"(value for domain ours.few violates check constraint "few_check")"},
        // COPY refuses a generated column it names in words of its own (and SQLSTATE 42P10).
        {"generated",
         {"g", "v"},
         R"([["5", "a"]])",
         refused + R"(cannot insert a non-DEFAULT value into column "g")",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        auto rows = records::ImportRows::from_array_text(c.rows);
        ASSERT_TRUE(rows.ok()) << rows.message();
        EXPECT_EQ(import_by(ImportWay::literal_inserts, c.table, c.columns, *rows), c.outcome);
        const std::string by_inserts = stored(c.table);
        StatementTrace trace;
        EXPECT_EQ(import_by(ImportWay::copy_where_same, c.table, c.columns, *rows), c.outcome);
        EXPECT_EQ(sent_copy(trace), c.copied);
        EXPECT_EQ(stored(c.table), by_inserts);
    }
    prepare(fmt::format("ALTER DATABASE {} SET statement_timeout = '1h'", database_));
    StatementTrace trace;
    EXPECT_EQ(import_by(ImportWay::copy_where_same, "timed", {"v"}, std::vector<Row>{{"a"}, {"b"}}), "2");
    EXPECT_FALSE(sent_copy(trace));
    EXPECT_EQ(testing::psql_in(server_, database_, "SELECT count(*) FROM ours.timed;"), "2\n");
}

// COPY meets a row's refusal at that row, the INSERTs before they store any row of their chunk (a
// value's input is read when the statement is): an index row too large for its page or a CHECK whose
// function raises at row 6, both ahead of a bad integer at row 300, and a session that is read-only
// (its role's setting in this database). Each import answers as the INSERTs and psql running the
// same INSERT do, and stores nothing.
TEST_F(ImportCopyTest, ARefusalCopyMeetsFirstAnswersAsTheInserts) {
    prepare("CREATE FUNCTION ours.allowed(int) RETURNS bool LANGUAGE plpgsql IMMUTABLE AS "
            "$$BEGIN IF $1 < 0 THEN RAISE EXCEPTION 'code % is not allowed', $1; END IF; RETURN true; END$$");
    prepare("CREATE TABLE ours.refusing (id int PRIMARY KEY, c int CHECK (ours.allowed(c)), t text)");
    prepare("CREATE INDEX refusing_t ON ours.refusing (t)");
    // Letters that do not compress, so that the index row keeps all of them.
    std::mt19937 letters(20240506);
    std::string too_large_for_an_index(70000, ' ');
    for (auto &letter : too_large_for_an_index)
        letter = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[letters() % 62];
    const auto rows_with = [](const std::map<int, std::pair<std::string, std::string>> &replaced) {
        std::vector<std::array<std::string, 3>> rows;
        for (int k = 1; k <= 400; ++k) {
            const auto found = replaced.find(k);
            rows.push_back(
                found == replaced.end()
                    ? std::array<std::string, 3>{std::to_string(k), std::to_string(k), "t"}
                    : std::array<std::string, 3>{std::to_string(k), found->second.first, found->second.second});
        }
        return rows;
    };
    // The first line of what psql answers to `script`, which must fail, after its "ERROR:  ".
    const auto psql_refusal = [&](const std::string &script) {
        const auto by_psql = morvex::testing::run_program({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h",
                                                           server_.host, "-p", std::to_string(server_.port), "-U",
                                                           server_.user, "-d", database_},
                                                          {{"PGPASSWORD", server_.password}}, script);
        EXPECT_NE(by_psql.exit_status, 0) << by_psql.output;
        const std::string first_line = by_psql.output.substr(0, by_psql.output.find('\n'));
        return first_line.starts_with("ERROR:  ") ? first_line.substr(8) : by_psql.output;
    };
    // The login's own setting in this database alone, so that suites beside it are not touched.
    const auto in_this_database = [&](const char *setting) {
        prepare(fmt::format("ALTER ROLE CURRENT_USER IN DATABASE {} {}", database_, setting));
    };
    struct Case {
        const char *label;
        std::vector<std::array<std::string, 3>> rows;
        bool read_only = false;  // the imports' and psql's sessions
        std::string insert_refusal;
        std::string copy_refusal;  // what psql's COPY of the same rows is told
    };
    const std::string bad_integer = R"(invalid input syntax for type integer: "abc")";
    const Case cases[] = {
        {"an index row too large, then a bad integer",
         rows_with({{6, {"6", too_large_for_an_index}}, {300, {"abc", "t"}}}), false, bad_integer,
         "index row requires 70016 bytes, maximum size is 8191"},
        {"a CHECK whose function raises, then a bad integer", rows_with({{6, {"-1", "t"}}, {300, {"abc", "t"}}}), false,
         bad_integer, "code -1 is not allowed"},
        {"a read-only role", rows_with({}), true, "cannot execute INSERT in a read-only transaction",
         "cannot execute COPY FROM in a read-only transaction"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.read_only) in_this_database("SET default_transaction_read_only = on");
        std::string insert = "INSERT INTO ours.refusing (id, c, t) VALUES ";
        std::string copy = "COPY ours.refusing (id, c, t) FROM STDIN;\n";
        std::vector<Row> rows;
        for (const auto &row : c.rows) {
            insert += fmt::format("{}('{}', '{}', '{}')", rows.empty() ? "" : ", ", row[0], row[1], row[2]);
            copy += fmt::format("{}\t{}\t{}\n", row[0], row[1], row[2]);
            rows.push_back(Row{row[0], row[1], row[2]});
        }
        const std::string refused = "error returned from database: ";
        EXPECT_EQ(psql_refusal(insert + ";\n"), c.insert_refusal);
        EXPECT_EQ(psql_refusal(copy + "\\.\n"), c.copy_refusal);

        EXPECT_EQ(import_by(ImportWay::literal_inserts, "refusing", {"id", "c", "t"}, rows),
                  refused + c.insert_refusal);
        StatementTrace trace;
        EXPECT_EQ(import_by(ImportWay::copy_where_same, "refusing", {"id", "c", "t"}, rows),
                  refused + c.insert_refusal);
        EXPECT_TRUE(sent_copy(trace));
        EXPECT_EQ(value("SELECT count(*) FROM ours.refusing"), "0");
        if (c.read_only) in_this_database("RESET default_transaction_read_only");
    }
}

// A COPY that waits for a table another session (psql) has locked and is then cancelled or
// terminated from psql answers as the INSERTs answer, and nothing of it is committed: only a
// refusal of what it writes sends the import back to the INSERTs. The server tells an INSERT
// terminated while it opens the table where in the statement it was, which it cannot tell a COPY.
TEST_F(ImportCopyTest, ACopyCancelledOrTerminatedAnswersAsTheInsertsAndCommitsNothing) {
    prepare("CREATE TABLE ours.locked (v text)");
    const std::map<std::string, std::string> environment = {{"PGPASSWORD", server_.password},
                                                            {"PGAPPNAME", "morvex_locker"}};
    const std::vector<std::string> psql = {"psql", "-X",         "-At", "-q",
                                           "-h",   server_.host, "-p",  std::to_string(server_.port),
                                           "-U",   server_.user, "-d",  database_};
    const std::string locker_query = fmt::format(
        "SELECT pid FROM pg_stat_activity WHERE datname = '{}' AND application_name = 'morvex_locker' "
        "AND wait_event = 'PgSleep'",
        database_);
    const auto answer_while_locked = [&](const char *stop, ImportWay way) {
        prepare("TRUNCATE ours.locked");
        auto locker = std::async(std::launch::async, [&] {
            return morvex::testing::run_program(
                psql, environment, "BEGIN; LOCK TABLE ours.locked IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(60);");
        });
        std::string locker_pid = "no rows";
        for (int attempt = 0; attempt < 2000 && locker_pid == "no rows"; ++attempt) {
            locker_pid = value(locker_query);
            if (locker_pid == "no rows") std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        auto importing = std::async(std::launch::async, [&] {
            return import_by(way, "locked", {"v"}, std::vector<Row>{{"a"}, {"b"}});
        });
        const std::string waiting = session_waiting_for_a_lock();
        EXPECT_FALSE(waiting.empty()) << "the import never waited for the table";
        if (!waiting.empty()) testing::psql_in(server_, database_, fmt::format("SELECT {}({});", stop, waiting));
        // The lock goes once the import has answered or waits again.
        const bool answered = importing.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        testing::psql_in(server_, database_, fmt::format("SELECT pg_cancel_backend({});", locker_pid));
        (void)locker.get();
        std::string answer = importing.get();
        EXPECT_TRUE(answered) << answer;
        EXPECT_EQ(testing::psql_in(server_, database_, "SELECT count(*) FROM ours.locked;"), "0\n");
        return answer;
    };
    const std::string cancelled = "error returned from database: canceling statement due to user request";
    const std::string terminated = "error returned from database: terminating connection due to administrator command";
    struct Case {
        const char *stop;
        std::string by_inserts;
        std::string by_copy;
    };
    const Case cases[] = {
        {"pg_cancel_backend", cancelled, cancelled},
        {"pg_terminate_backend", terminated + " at character 13", terminated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stop);
        EXPECT_EQ(answer_while_locked(c.stop, ImportWay::literal_inserts), c.by_inserts);
        EXPECT_EQ(answer_while_locked(c.stop, ImportWay::copy_where_same), c.by_copy);
    }
}

// The drivers: PostgreSQL sends texts by COPY, CockroachDB by INSERT (its COPY is not PostgreSQL's).
TEST_F(ImportCopyTest, OnlyThePostgresDriverCopies) {
    auto rows = records::ImportRows::from_array_text(rows_text());
    ASSERT_TRUE(rows.ok()) << rows.message();
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        prepare("TRUNCATE ours.kinds");
        StatementTrace trace;
        const auto imported = run(driver->import_data(database_, "ours", "kinds", kinds_columns, *rows));
        EXPECT_EQ(imported ? std::to_string(*imported) : imported.message(), std::to_string(row_count));
        EXPECT_EQ(sent_copy(trace), std::string(kind) == "PostgreSQL");
        EXPECT_EQ(value("SELECT count(*) FROM ours.kinds"), std::to_string(row_count));
    }
}

// A COPY given up while it waits for a key another session holds is never committed: its session
// ends with its transaction, and none of the rows already copied stays.
TEST_F(ImportCopyTest, ACopyGivenUpWhileItWaitsIsNeverCommitted) {
    auto params = connect_params(config(), database_, SslMode::Disable);
    auto locker = run(Connection::connect(std::move(params).value()));
    ASSERT_TRUE(locker.ok()) << locker.message();
    const auto ignore = [](const PGresult &) { return runtime::ok(); };
    ASSERT_TRUE(run((*locker)->simple_query("BEGIN; INSERT INTO ours.kinds (id, n) VALUES (700, 1)", ignore)).ok());

    auto pool = pool_on(database_);
    auto rows = records::ImportRows::from_array_text(rows_text());
    ASSERT_TRUE(rows.ok()) << rows.message();
    runtime::CancellationToken token;
    StatementTrace trace;
    auto importing = std::async(std::launch::async, [&] {
        const std::string schema = "ours";
        const std::string table = "kinds";
        auto import = pg_common::import_data(pool, schema, table, kinds_columns, *rows, ImportWay::copy_where_same);
        return run(runtime::race_with_token(token, std::move(import))).has_value();
    });
    const std::string waiting = session_waiting_for_a_lock();
    ASSERT_FALSE(waiting.empty()) << "the import never waited for the key";
    EXPECT_TRUE(sent_copy(trace));
    token.cancel();
    EXPECT_FALSE(importing.get()) << "the token won";

    ASSERT_TRUE(run((*locker)->simple_query("ROLLBACK", ignore)).ok());
    EXPECT_TRUE(session_ended(waiting));
    EXPECT_EQ(value("SELECT count(*) FROM ours.kinds"), "0");
}

}  // namespace
}  // namespace morvex::db::pg_common
