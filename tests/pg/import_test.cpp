// Row imports against the real test server, in a database of the test's own: chunks of 500 rows,
// all in one transaction (checked in the statement trace, both drivers alike), a failure in the
// last chunk keeping no row, rows the server refuses, values and quoted names read back as
// written, U+0000 refused before anything is sent, and an import given up mid-way never committed.
#include <algorithm>
#include <future>
#include <thread>

#include "db/pg_common/changes.hpp"
#include "pg/write_fixture.hpp"
#include "runtime/race_with_token.hpp"

namespace morvex::db::pg_common {
namespace {

using Json = nlohmann::json;
using testing::WriteTest;

// Start of each INSERT into public.t as the driver words it, with names quoted and one space after
// VALUES. The chunk test appends the expected first tuple to it, so a change in the driver's
// spacing or quoting shows up there.
constexpr const char *into_t = R"(INSERT INTO "public"."t" ("id", "name") VALUES )";

// Rows (i, "n<i>") for i in 1..count.
std::vector<Row> numbered(int count) {
    std::vector<Row> rows;
    // Ids run from 1 without gaps and the name repeats the id, so a row's text follows from its
    // position: row 501 is (501, 'n501').
    for (int i = 1; i <= count; ++i) rows.push_back({i, fmt::format("n{}", i)});
    return rows;
}

// The tuples an INSERT carries (none of the values used here holds "), (").
std::size_t tuples_in(const std::string &sql) {
    // The count starts at 1 because n tuples have n - 1 separators between them: "(1, 'a'), (2,
    // NULL)" holds one and gives 2. Text with no separator gives 1, even if it carries no tuple,
    // so this is meant for INSERT statements.
    std::size_t count = 1;
    for (std::size_t at = sql.find("), ("); at != std::string::npos; at = sql.find("), (", at + 1)) ++count;
    return count;
}

class ImportTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone, so it
        // has to be looked for here before a database is opened.
        if (IsSkipped() || HasFatalFailure()) return;
        // The second table has a quote, a space and a non-ASCII letter in its names, and a quote
        // is doubled inside a quoted identifier: the schema is really called im"p ü.
        ASSERT_NO_FATAL_FAILURE(
            open("import",
                 {
                     "CREATE TABLE public.t (id int PRIMARY KEY, name text)",
                     R"(CREATE SCHEMA "im""p ü")",
                     R"(CREATE TABLE "im""p ü"."ro""ws ö" (id int PRIMARY KEY, "na""me ü" text, qty numeric, doc jsonb,
                   bin bytea, flag bool))",
                 }));
    }

    // Bound to public.t; tests that need another schema, table or database call import_data
    // themselves.
    Result<std::uint64_t> import(DatabaseDriver &driver, const std::vector<std::string> &columns,
                                 const std::vector<Row> &rows) {
        return run(driver.import_data(database_, "public", "t", columns, rows));
    }
    // Folds the row count and the error message into one string, so a single comparison covers
    // success and refusal, and an unexpected error is printed in the test's output.
    static std::string outcome(const Result<std::uint64_t> &result) {
        return result ? std::to_string(*result) : result.message();
    }
};

TEST_F(ImportTest, RowsGoInChunksOf500WithinOneTransaction) {
    struct Case {
        const char *label;
        std::vector<Row> rows;
        std::vector<std::size_t> chunks;  // tuples per INSERT
    };
    // 1,001 rows leave a last chunk of a single row, and 500 rows must not be followed by an empty
    // second INSERT.
    const Case cases[] = {
        {"1,200 rows", numbered(1200), {500, 500, 200}},
        {"1,001 rows", numbered(1001), {500, 500, 1}},
        {"exactly one chunk", numbered(500), {500}},
    };
    for (const auto &c : cases) {
        for (const auto &[kind, driver] : drivers()) {
            SCOPED_TRACE(fmt::format("{} ({})", c.label, kind));
            // Both drivers write the same ids into the same table, so rows left from the run
            // before would break the primary key.
            prepare("TRUNCATE public.t");
            StatementTrace trace;
            EXPECT_EQ(outcome(import(*driver, {"id", "name"}, c.rows)), std::to_string(c.rows.size()));
            const auto statements = trace.statements();
            expect_extended_without_parameters(statements);
            const auto texts = texts_of(statements);
            // The two extra statements are BEGIN and COMMIT, so 1,200 rows make 3 + 2 = 5. This
            // has to be an ASSERT, since the loop below indexes texts by chunk.
            ASSERT_EQ(texts.size(), c.chunks.size() + 2);
            EXPECT_EQ(texts.front(), "BEGIN");
            EXPECT_EQ(texts.back(), "COMMIT");
            // Id expected at the head of the next chunk. For 1,200 rows it takes the values 1, 501
            // and 1001, which catches rows lost, repeated or reordered at a chunk's edge.
            std::size_t first = 1;
            for (std::size_t k = 0; k < c.chunks.size(); ++k) {
                const auto &sql = texts[k + 1];
                // Each chunk starts where the one before ended.
                EXPECT_TRUE(sql.starts_with(fmt::format("{}({}, 'n{}')", into_t, first, first))) << sql.substr(0, 80);
                EXPECT_EQ(tuples_in(sql), c.chunks[k]);
                first += c.chunks[k];
            }
            EXPECT_EQ(value("SELECT count(*) FROM t"), std::to_string(c.rows.size()));
            // xmin is the id of the transaction that inserted a row, so one distinct value means
            // one transaction. The cast is needed because PostgreSQL has no ordering for xid,
            // which DISTINCT inside an aggregate sorts by.
            EXPECT_EQ(value("SELECT count(DISTINCT xmin::text) FROM t"), "1") << "one transaction wrote every row";
        }
    }
}

TEST_F(ImportTest, TheStatementOfTwoRowsIsExactlyThis) {
    StatementTrace trace;
    EXPECT_EQ(outcome(import(*postgres_, {"id", "name"}, {{1, "a"}, {2, nullptr}})), "2");
    EXPECT_EQ(texts_of(trace.statements()),
              (std::vector<std::string>{
                  "BEGIN", R"(INSERT INTO "public"."t" ("id", "name") VALUES (1, 'a'), (2, NULL))", "COMMIT"}));
    // Joining a null with || gives null, and string_agg leaves nulls out, so without coalesce row
    // 2 would vanish from the result.
    EXPECT_EQ(value("SELECT string_agg(id || ':' || coalesce(name, 'null'), ',' ORDER BY id) FROM t"), "1:a,2:null");
}

TEST_F(ImportTest, AFailureInTheThirdChunkKeepsNoRow) {
    auto rows = numbered(1200);
    // Index 1099 is row 1100, which falls in the third chunk (rows 1001 to 1200), after two chunks
    // have already been accepted by the server.
    rows[1099][0] = "not a number";
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        StatementTrace trace;
        EXPECT_EQ(outcome(import(*driver, {"id", "name"}, rows)),
                  R"(error returned from database: invalid input syntax for type integer: "not a number")");
        const auto texts = texts_of(trace.statements());
        // BEGIN, three INSERTs and ROLLBACK: the refused INSERT is in the trace too, at index 3.
        ASSERT_EQ(texts.size(), 5U);
        EXPECT_EQ(texts.front(), "BEGIN");
        EXPECT_EQ(tuples_in(texts[3]), 200U);
        EXPECT_EQ(texts.back(), "ROLLBACK");
        EXPECT_EQ(value("SELECT count(*) FROM t"), "0");
        // The rollback must also leave no session inside a transaction. The trailing % matches the
        // state "idle in transaction (aborted)" as well, which is where a failed statement leaves
        // a session until it is rolled back.
        EXPECT_EQ(value(fmt::format("SELECT count(*) FROM pg_stat_activity WHERE datname = '{}' AND state LIKE 'idle "
                                    "in transaction%'",
                                    database_)),
                  "0");
    }
}

TEST_F(ImportTest, NoRowsSendNothingButStillNeedTheDatabase) {
    StatementTrace trace;
    EXPECT_EQ(outcome(import(*cockroach_, {"id", "name"}, {})), "0");
    EXPECT_EQ(texts_of(trace.statements()), std::vector<std::string>{});
    const std::string missing = database_ + "_missing";
    // Without rows there is no statement that could fail, so this error can come only from
    // reaching for the database itself: an empty import is not answered with 0 on the strength of
    // the empty list alone.
    EXPECT_EQ(outcome(run(postgres_->import_data(missing, "public", "t", {"id"}, {}))),
              "error returned from database: database \"" + missing + "\" does not exist");
}

TEST_F(ImportTest, RowsTheServerRefusesInsertNothing) {
    struct Case {
        const char *label;
        std::vector<std::string> columns;
        std::vector<Row> rows;
        std::string statement;
        std::string message;
    };
    // Cells are not counted against columns before sending: a tuple of the wrong length goes out
    // as it stands, and the server's own message comes back. The messages that end in a quoted
    // parenthesis need the x delimiter, because )" would close a plain raw string early.
    const Case cases[] = {
        {"a row shorter than the columns",
         {"id", "name"},
         {{1, "a"}, {2}},
         R"(INSERT INTO "public"."t" ("id", "name") VALUES (1, 'a'), (2))",
         "error returned from database: VALUES lists must all be the same length"},
        {"every row shorter",
         {"id", "name"},
         {{1}},
         R"(INSERT INTO "public"."t" ("id", "name") VALUES (1))",
         "error returned from database: INSERT has more target columns than expressions"},
        {"a row longer",
         {"id"},
         {{1, "a"}},
         R"(INSERT INTO "public"."t" ("id") VALUES (1, 'a'))",
         "error returned from database: INSERT has more expressions than target columns"},
        {"an empty row",
         {"id", "name"},
         {{}},
         R"(INSERT INTO "public"."t" ("id", "name") VALUES ())",
         R"x(error returned from database: syntax error at or near ")")x"},
        {"no columns",
         {},
         {{1}},
         R"(INSERT INTO "public"."t" () VALUES (1))",
         R"x(error returned from database: syntax error at or near ")")x"},
        {"a key twice",
         {"id", "name"},
         {{1, "a"}, {1, "b"}},
         R"(INSERT INTO "public"."t" ("id", "name") VALUES (1, 'a'), (1, 'b'))",
         R"(error returned from database: duplicate key value violates unique constraint "t_pkey")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        StatementTrace trace;
        EXPECT_EQ(outcome(import(*postgres_, c.columns, c.rows)), c.message);
        // The refused statement is sent once and followed by ROLLBACK, so the table is still empty
        // for the next case and needs no TRUNCATE.
        EXPECT_EQ(texts_of(trace.statements()), (std::vector<std::string>{"BEGIN", c.statement, "ROLLBACK"}));
        EXPECT_EQ(value("SELECT count(*) FROM t"), "0");
    }
}

TEST_F(ImportTest, ValuesAndQuotedNamesAreReadBackAsWritten) {
    const std::vector<std::string> columns = {"id", "na\"me ü", "qty", "doc", "bin", "flag"};
    // The values cover the ways a cell can be written: numbers and booleans bare, null as NULL,
    // texts quoted, objects and arrays as quoted JSON text. 18446744073709551615 is the largest
    // unsigned 64-bit number and would not fit a signed one. The doc of row 3 is a text that
    // itself holds JSON quotes, so the server reads it as a JSON string.
    const std::vector<Row> rows = {
        {1, "O'Brien \\' grüße\nzwei", 0.1, Json::parse(R"({"b":[1,"x'y"],"a":null})"), "\\x00ff27", true},
        {2, nullptr, 18446744073709551615ULL, Json::parse("[1,2]"), nullptr, false},
        {3, "", -2.5e-9, "\"plain\"", "\\x", nullptr},
    };
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        prepare(R"(TRUNCATE "im""p ü"."ro""ws ö")");
        StatementTrace trace;
        EXPECT_EQ(outcome(run(driver->import_data(database_, "im\"p ü", "ro\"ws ö", columns, rows))), "3");
        const auto texts = texts_of(trace.statements());
        ASSERT_EQ(texts.size(), 3U);
        // Quotes are doubled while the backslash stays single, as it is an ordinary character in a
        // standard literal: \' becomes \''. The object's keys come out as a, then b, although it
        // was parsed with b first, because the JSON library keeps keys sorted.
        EXPECT_EQ(texts[1],
                  R"(INSERT INTO "im""p ü"."ro""ws ö" ("id", "na""me ü", "qty", "doc", "bin", "flag") VALUES )"
                  "(1, 'O''Brien \\'' grüße\nzwei', 0.1, '{\"a\":null,\"b\":[1,\"x''y\"]}', '\\x00ff27', true), "
                  "(2, NULL, 18446744073709551615, '[1,2]', NULL, false), "
                  "(3, '', -2.5e-09, '\"plain\"', '\\x', NULL)");
        // concat_ws leaves nulls out but keeps empty strings, so coalesce is what tells a null
        // name from an empty one. In row 3 the name and the bytes are empty and the flag is null,
        // which gives "3||-0.0000000025|"plain"|" with nothing after the last bar.
        EXPECT_EQ(column(R"(SELECT concat_ws('|', id, coalesce("na""me ü", 'null'), qty, doc, encode(bin, 'hex'), flag)
                             FROM "im""p ü"."ro""ws ö" ORDER BY id)"),
                  (std::vector<std::string>{"1|O'Brien \\' grüße\nzwei|0.1|{\"a\": null, \"b\": [1, \"x'y\"]}|00ff27|t",
                                            "2|null|18446744073709551615|[1, 2]|f", "3||-0.0000000025|\"plain\"|"}));
    }
}

// An export's dates past the year 9999 hold a "+" ("+10000-01-01") that PostgreSQL refuses on input:
// date and timestamp columns get them as psql prints them, in every chunk; text keeps the "+".
TEST_F(ImportTest, DatesPastTheYear9999AsAnExportShowsThemAreImported) {
    prepare("CREATE TABLE public.far (id int PRIMARY KEY, d date, ts timestamp, tz timestamptz, note text)");
    const std::vector<std::string> columns = {"id", "d", "ts", "tz", "note"};
    std::vector<Row> rows = {
        {1, "+10000-01-01", "+10000-01-01 10:00:00", "+10000-01-01T10:00:00+00:00", "+10000-01-01"},
        {2, "0044-03-15 BC", "0044-03-15 12:00:00 BC", "0044-03-15 12:00:00+00 BC", "0044-03-15 BC"},
        {3, "2024-05-06", "2024-05-06 07:08:09.5", "2024-05-06T07:08:09.5+00:00", nullptr},
    };
    // Fillers up to id 501 complete the first chunk of 500, so row 502 below is written by the
    // second chunk and shows that dates are adapted there too.
    for (int id = 4; id <= 501; ++id) rows.push_back({id, nullptr, nullptr, nullptr, "filler"});
    // These are the last date and the last timestamp PostgreSQL can hold. The note "+1" goes into
    // a text column and must keep its sign.
    rows.push_back({502, "+5874897-12-31", "+294276-12-31 23:59:59.999999", "+294276-12-31T23:59:59+00:00", "+1"});
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        prepare("TRUNCATE public.far");
        EXPECT_EQ(outcome(run(driver->import_data(database_, "public", "far", columns, rows))), "502");
        // IS DISTINCT FROM keeps row 3, whose note is null; a plain <> would yield null for it and
        // drop the row.
        EXPECT_EQ(column("SELECT concat_ws('|', id, d, ts, tz, note) FROM public.far WHERE note IS DISTINCT FROM "
                         "'filler' ORDER BY id"),
                  (std::vector<std::string>{"1|10000-01-01|10000-01-01 10:00:00|10000-01-01 10:00:00+00|+10000-01-01",
                                            "2|0044-03-15 BC|0044-03-15 12:00:00 BC|0044-03-15 12:00:00+00 BC|"
                                            "0044-03-15 BC",
                                            "3|2024-05-06|2024-05-06 07:08:09.5|2024-05-06 07:08:09.5+00",
                                            "502|5874897-12-31|294276-12-31 23:59:59.999999|294276-12-31 23:59:59+00|"
                                            "+1"}));
    }
}

TEST_F(ImportTest, UPlus0000IsRefusedByWhereItStandsBeforeAnythingIsSent) {
    const auto refused = [](const std::string &what) {
        return what + " holds the character U+0000, which PostgreSQL does not accept; nothing was saved.";
    };
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold just "a".
    const std::string nul_text("a\0b", 3);
    struct Case {
        const char *label;
        std::string schema;
        std::vector<std::string> columns;
        std::vector<Row> rows;
        std::string message;
    };
    // Rows and values are counted from 1 in the messages. A value beyond the column list has no
    // column name to be called by, so it is named by its position, and a NUL inside a schema or
    // column name is shown as \0.
    const Case cases[] = {
        {"a value",
         "public",
         {"id", "name"},
         {{1, "a"}, {2, nul_text}},
         refused("The value for column 'name' in row 2")},
        {"a value past the columns", "public", {"id"}, {{1, "a", nul_text}}, refused("The value 3 in row 1")},
        {"a column name", "public", {"id", nul_text}, {{1, "a"}}, refused("The column name 'a\\0b'")},
        {"the schema name", nul_text, {"id"}, {{1}}, refused("The schema name 'a\\0b'")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        StatementTrace trace;
        EXPECT_EQ(outcome(run(postgres_->import_data(database_, c.schema, "t", c.columns, c.rows))), c.message);
        // An empty trace means that not even BEGIN went out, so the check runs ahead of the
        // transaction.
        EXPECT_EQ(texts_of(trace.statements()), std::vector<std::string>{});
    }
    EXPECT_EQ(value("SELECT count(*) FROM t"), "0");
}

// An import given up while its second chunk waits for a row another session holds is never
// committed: its session ends with its transaction, and no row of the first chunk stays.
TEST_F(ImportTest, AnImportGivenUpWhileALaterChunkWaitsIsNeverCommitted) {
    auto params = connect_params(config(), database_, SslMode::Disable);
    auto locker = run(Connection::connect(std::move(params).value()));
    ASSERT_TRUE(locker.ok()) << locker.message();
    const auto ignore = [](const PGresult &) { return runtime::ok(); };
    // The key 700 is inserted but not committed, so the import's second chunk (ids 501 to 1000)
    // has to wait on the primary key until this transaction ends. By then the first chunk is
    // written but uncommitted.
    ASSERT_TRUE(run((*locker)->simple_query("BEGIN; INSERT INTO public.t VALUES (700, 'held')", ignore)).ok());

    auto pool = pool_on(database_);
    const records::ImportRows rows(numbered(1200));
    runtime::CancellationToken token;
    // The launch policy matters: a deferred task would not start until get(), and no session would
    // ever be seen waiting. The task uses pool, rows and token by reference; they are declared
    // before the future, whose destructor waits for the task, so they outlive it.
    auto importing = std::async(std::launch::async, [&] {
        return run(runtime::race_with_token(token, pg_common::import_data(pool, "public", "t", {"id", "name"}, rows,
                                                                          ImportWay::copy_where_same)))
            .has_value();
    });
    // Cancelling comes after this wait, so that the token fires while the second chunk is blocked
    // and not before the import has begun. The session found here is the one checked for its end
    // below.
    const std::string waiting = session_waiting_for_a_lock();
    ASSERT_FALSE(waiting.empty()) << "the import never waited for the row";
    token.cancel();
    EXPECT_FALSE(importing.get()) << "the token won";

    // Giving up the key removes what the second chunk was waiting for, so an import still alive
    // could now carry on to its COMMIT. An empty table afterwards is therefore not just the effect
    // of the lock.
    ASSERT_TRUE(run((*locker)->simple_query("ROLLBACK", ignore)).ok());
    // This has to come before the count: rows of a transaction still open are invisible to other
    // sessions, so the count would be 0 even if the import could still commit.
    EXPECT_TRUE(session_ended(waiting));
    EXPECT_EQ(value("SELECT count(*) FROM public.t"), "0");
}

}  // namespace
}  // namespace morvex::db::pg_common
