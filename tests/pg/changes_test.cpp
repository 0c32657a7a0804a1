// Change sets against the real test server, in a database of the test's own: the statements as
// sent (checked in the statement trace, both drivers alike: exact texts, extended protocol, BEGIN
// and COMMIT or ROLLBACK around them), one transaction for all three kinds, the no-matching-row
// failure with nothing kept, values that hold U+0000, sessions that read backslashes as escapes,
// and a failed or given-up write never leaving its rows locked. The literal texts are checked on
// their own first.
#include <cmath>
#include <future>
#include <thread>

#include "db/pg_common/changes.hpp"
#include "db/pg_common/literals.hpp"
#include "pg/write_fixture.hpp"
#include "records/json_write.hpp"
#include "runtime/race_with_token.hpp"

namespace morvex::db::pg_common {
namespace {

using Json = nlohmann::json;
using KeyPairs = std::vector<records::ColumnValue>;
using testing::WriteTest;

TEST(PgLiteral, EachJsonKindHasOneLiteralText) {
    struct Case {
        const char *label;
        Json value;
        std::string literal;
    };
    // Quotes are doubled one by one: "O'Brien ''" holds three, so six stand between the enclosing
    // pair. 18446744073709551615 is the largest unsigned 64-bit integer and must not pass through
    // a signed or floating-point type on its way.
    const Case cases[] = {
        {"null", nullptr, "NULL"},
        {"true", true, "true"},
        {"false", false, "false"},
        {"a negative integer", -7, "-7"},
        {"an integer past the signed range", 18446744073709551615ULL, "18446744073709551615"},
        {"a fraction: its shortest digits", 0.1, "0.1"},
        {"a whole float keeps its point", 2.0, "2.0"},
        {"a large float takes an exponent", 1e21, "1e+21"},
        {"a small float", -2.5e-9, "-2.5e-09"},
        {"quotes doubled", "O'Brien ''", "'O''Brien '''''"},
        {"backslashes and line breaks pass unchanged", "a\\'b\nc\\", "'a\\''b\nc\\'"},
        {"the empty text", "", "''"},
        {"non-ASCII letters", "grüße", "'grüße'"},
        {"hex digits of a binary cell", "\\x00ff27", "'\\x00ff27'"},
        {"an object: keys in byte order, compact", Json::parse(R"({"b":1,"a":2,"B":[true,null]})"),
         R"('{"B":[true,null],"a":2,"b":1}')"},
        {"an array, quotes inside doubled", Json::parse(R"([1,"x'y",{"k":"v"}])"), R"('[1,"x''y",{"k":"v"}]')"},
        {"U+0000 inside an array is escaped JSON", Json::array({std::string("a\0b", 3)}), R"('["a\u0000b"]')"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(pg_literal(c.value), c.literal);
        EXPECT_FALSE(literal_holds_nul(c.value));
    }
    // The explicit length keeps all three characters; built from the bare literal, the string
    // would end before the zero.
    EXPECT_TRUE(literal_holds_nul(std::string("a\0b", 3)));
}

records::CellChange update(std::string column, Json value, KeyPairs keys) {
    records::CellChange change;
    change.column_name = std::move(column);
    change.new_value = std::move(value);
    change.primary_key_values = std::move(keys);
    return change;
}

// An empty list is allowed in both helpers: a row that sets no column, and a deletion without a
// key, which must be refused.
records::NewRow insert(KeyPairs values) { return records::NewRow{std::move(values)}; }
records::DeleteRow remove(KeyPairs keys) { return records::DeleteRow{std::move(keys)}; }

// Joins two texts with a real U+0000 between them. The character is appended on its own because a
// string literal converted to a view stops at its first zero.
std::string nul(std::string_view before, std::string_view after) {
    std::string text(before);
    text += '\0';
    text += after;
    return text;
}

// The shared end of the messages for a key that matched nothing; the tests put the action and the
// key in front, as in "Cannot update row (id = 99)".
constexpr const char *no_match_tail =
    ": no matching row was found. It may have been changed or deleted concurrently; refresh and try again. No "
    "changes were saved.";
// A number as a browser sends it back: a whole one without its point (-0 as 0).
Json as_a_browser_sends(const Json &value) {
    if (!value.is_number_float()) return value;
    const double number = value.get<double>();
    // Only whole numbers up to 2^53 - 1 in size become integers: 123456789.0 turns into 123456789,
    // while 0.1 and 3.4e38 stay as they are. The bound also keeps the cast below within the range
    // of int64_t.
    if (std::trunc(number) != number || std::abs(number) > 9007199254740991.0) return value;
    return static_cast<std::int64_t>(number);
}

// The SQL spelling of the table that item_changes() names without quoting, for the tests' own
// queries.
constexpr const char *items = R"("ch""g ü"."it""em ö")";
// A backslash before a quote: with backslashes read as escapes it would end the literal early.
constexpr const char *breakout = R"(x\'; DROP TABLE public.victim; --)";

class ChangesTest : public WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Rows 7 and 8 of t have explicit ids, so the serial still starts at 1. The inserts that
        // take a default id in the statement test use up 1 to 6 over both drivers; one more would
        // run into row 7.
        ASSERT_NO_FATAL_FAILURE(open(
            "changes", {
                           R"(CREATE TABLE public.t (id serial PRIMARY KEY, c text, a int, b bool, j jsonb, arr jsonb,
                   "a""b" text, n numeric, f float8, big numeric, bin bytea))",
                           "INSERT INTO public.t (id, c) VALUES (7, 'old'), (8, 'eight')",
                           "CREATE TABLE public.pair (a int, b text, v text, PRIMARY KEY (a, b))",
                           "INSERT INTO public.pair VALUES (1, 'x', 'old'), (2, 'x', 'old'), (2, 'y', 'old')",
                           "CREATE TABLE public.victim (v int)",
                           R"(CREATE SCHEMA "ch""g ü")",
                           R"(CREATE TABLE "ch""g ü"."it""em ö" (id int PRIMARY KEY, "na""me ü" text, qty int))",
                           R"(INSERT INTO "ch""g ü"."it""em ö" SELECT i, 'n' || i, i FROM generate_series(1, 5) i)",
                       }));
    }

    // Schema and table go in as plain names, with no quotes added. Turning them into identifiers
    // is the work of the code under test.
    records::DataChanges changes_of(std::string schema, std::string table) const {
        records::DataChanges changes;
        changes.database = database_;
        changes.schema = std::move(schema);
        changes.table = std::move(table);
        return changes;
    }
    records::DataChanges item_changes() const { return changes_of("ch\"g ü", "it\"em ö"); }

    Result<void> apply(DatabaseDriver &driver, const records::DataChanges &changes) {
        return run(driver.apply_changes(changes));
    }

    // to_regclass gives NULL for a table that is gone instead of raising an error, so a dropped
    // victim shows as false and not as a failed query.
    bool victim_exists() { return value("SELECT to_regclass('public.victim') IS NOT NULL") == "t"; }

    // All quantities as one text in id order, "1,2,3,4,5" when untouched, so a single comparison
    // shows any change to any row.
    std::string item_quantities() {
        return value(fmt::format("SELECT string_agg(qty::text, ',' ORDER BY id) FROM {}", items));
    }

    // The page of public.`table` in the order of `column`, as the interface receives it (through the
    // PostgreSQL driver: CockroachDB's column listing does not run on PostgreSQL).
    Json page_of(const std::string &table, const std::string &column) {
        // The page is written to JSON text and parsed again, so the keys taken from it carry only
        // what survives that trip, as they would for the interface.
        auto page = run(
            postgres_->fetch_rows(database_, "public", table, 0, 100, {records::SortSpec{column}}, std::nullopt));
        if (!page) {
            ADD_FAILURE() << page.message();
            return Json::array();
        }
        return Json::parse(records::to_json_text(*page));
    }
};

// Values and keys are written differently: a number in SET stands bare, as in "a" = -3, while a
// key is quoted, as in "id" = '8', so that the server reads it in the column's own type.
TEST_F(ChangesTest, EachChangeIsOneStatementOfLiteralsAsBothDriversSendIt) {
    struct Case {
        const char *label;
        records::DataChanges changes;
        std::vector<std::string> statements;  // between BEGIN and COMMIT or ROLLBACK
        std::string outcome;
        std::string check;     // a query whose first value shows the effect
        std::string expected;  // after each driver's run
    };
    const auto t = changes_of("public", "t");
    const auto pair = changes_of("public", "pair");
    // Takes the change set by value, so each case fills its own copy and leaves t and pair empty
    // for the next one.
    const auto with = [](records::DataChanges changes, auto fill) {
        fill(changes);
        return changes;
    };
    const std::string no_key_null = std::string("Cannot update row (id = null)") + no_match_tail;
    const std::string no_text_key = std::string("Cannot delete row (a = 1, b = \"none\")") + no_match_tail;
    // The cases share the tables and run in this order, each once per driver, so every case must
    // give the same result when it is repeated on what the earlier ones left behind.
    const Case cases[] = {
        {"a quote doubled",
         with(t,
              [](auto &c) {
                  c.updates = {update("c", "O'Brien", {{"id", 7}})};
              }),
         {R"(UPDATE "public"."t" SET "c" = 'O''Brien' WHERE "id" = '7')"},
         "ok",
         "SELECT c FROM t WHERE id = 7",
         "O'Brien"},
        {"a backslash before a quote stays inside the literal",
         with(t,
              [](auto &c) {
                  // Only the quote after the backslash is doubled: x\' becomes x\''. With standard
                  // strings the backslash is an ordinary character, so the doubled quote stays
                  // inside the literal and the whole text is stored.
                  c.updates = {update("c", breakout, {{"id", 7}})};
              }),
         {R"(UPDATE "public"."t" SET "c" = 'x\''; DROP TABLE public.victim; --' WHERE "id" = '7')"},
         "ok",
         "SELECT c FROM t WHERE id = 7",
         breakout},
        {"a two-column key",
         with(pair,
              [](auto &c) {
                  // Both key columns are joined with AND. The row (2, 'x') shares b with the one
                  // meant, and must keep its value.
                  c.updates = {update("v", "y", {{"a", 1}, {"b", "x"}})};
              }),
         {R"(UPDATE "public"."pair" SET "v" = 'y' WHERE "a" = '1' AND "b" = 'x')"},
         "ok",
         "SELECT v FROM pair WHERE a = 1",
         "y"},
        {"a key matching several rows changes them all",
         with(pair,
              [](auto &c) {
                  // The key gives only a, which both (2, 'x') and (2, 'y') match. More than one
                  // match is accepted here; it is a count of zero that fails the change.
                  c.updates = {update("v", "both", {{"a", 2}})};
              }),
         {R"(UPDATE "public"."pair" SET "v" = 'both' WHERE "a" = '2')"},
         "ok",
         "SELECT count(*) FROM pair WHERE v = 'both'",
         "2"},
        {"null and true inserted",
         with(t,
              [](auto &c) {
                  c.inserts = {insert({{"a", nullptr}, {"b", true}})};
              }),
         {R"(INSERT INTO "public"."t" ("a", "b") VALUES (NULL, true))"},
         "ok",
         "SELECT bool_and(a IS NULL) FROM t WHERE b",
         "t"},
        {"an object with its keys in byte order, an array compact",
         with(t,
              [](auto &c) {
                  // The sent text is compact with sorted keys, while the check reads what jsonb
                  // prints, which puts spaces after colons and commas. That is why the two
                  // expected texts differ.
                  c.updates = {update("j", Json::parse(R"({"b":1,"a":2})"), {{"id", 7}}),
                               update("arr", Json::parse("[1,2]"), {{"id", 7}})};
              }),
         {R"(UPDATE "public"."t" SET "j" = '{"a":2,"b":1}' WHERE "id" = '7')",
          R"(UPDATE "public"."t" SET "arr" = '[1,2]' WHERE "id" = '7')"},
         "ok",
         "SELECT j::text || arr::text FROM t WHERE id = 7",
         R"({"a": 2, "b": 1}[1, 2])"},
        {"a double quote in a column name doubled",
         with(t,
              [](auto &c) {
                  c.updates = {update("a\"b", "q", {{"id", 7}})};
              }),
         {R"(UPDATE "public"."t" SET "a""b" = 'q' WHERE "id" = '7')"},
         "ok",
         R"(SELECT "a""b" FROM t WHERE id = 7)",
         "q"},
        {"a binary cell read by bytea as hex",
         with(t,
              [](auto &c) {
                  // The backslash is sent as it is, and bytea reads \x followed by digits as hex:
                  // three bytes, 00 ff 27.
                  c.updates = {update("bin", "\\x00ff27", {{"id", 8}})};
              }),
         {R"(UPDATE "public"."t" SET "bin" = '\x00ff27' WHERE "id" = '8')"},
         "ok",
         "SELECT encode(bin, 'hex') FROM t WHERE id = 8",
         "00ff27"},
        {"numbers: integers plain, the others in their shortest digits; in a key quoted",
         with(t,
              [](auto &c) {
                  // Each changed cell is a statement of its own, even when, as here, all four
                  // belong to the same row.
                  c.updates = {update("a", -3, {{"id", 8}}), update("n", 0.1, {{"id", 8}}),
                               update("f", 1e21, {{"id", 8}}), update("big", 18446744073709551615ULL, {{"id", 8}})};
              }),
         {R"(UPDATE "public"."t" SET "a" = -3 WHERE "id" = '8')",
          R"(UPDATE "public"."t" SET "n" = 0.1 WHERE "id" = '8')",
          R"(UPDATE "public"."t" SET "f" = 1e+21 WHERE "id" = '8')",
          R"(UPDATE "public"."t" SET "big" = 18446744073709551615 WHERE "id" = '8')"},
         "ok",
         "SELECT concat_ws(' ', a, n, f, big) FROM t WHERE id = 8",
         "-3 0.1 1e+21 18446744073709551615"},
        {"quoted names with non-ASCII letters; a row inserted, then deleted",
         with(item_changes(),
              [](auto &c) {
                  // Row 6 is inserted and deleted in one change set, which works only if deletes
                  // run after inserts. It also restores the five rows, so the second driver can
                  // insert id 6 again.
                  c.updates = {update("na\"me ü", "ü'", {{"id", 1}})};
                  c.inserts = {insert({{"id", 6}, {"na\"me ü", "six"}})};
                  c.deletes = {remove({{"id", 6}})};
              }),
         {R"(UPDATE "ch""g ü"."it""em ö" SET "na""me ü" = 'ü''' WHERE "id" = '1')",
          R"(INSERT INTO "ch""g ü"."it""em ö" ("id", "na""me ü") VALUES (6, 'six'))",
          R"(DELETE FROM "ch""g ü"."it""em ö" WHERE "id" = '6')"},
         "ok",
         R"(SELECT string_agg("na""me ü", ',' ORDER BY id) FROM "ch""g ü"."it""em ö")",
         "ü',n2,n3,n4,n5"},
        {"a row that sets no column takes every default",
         with(t,
              [](auto &c) {
                  // A row without columns needs its own form, DEFAULT VALUES, since SQL has no
                  // empty column list. The check leaves out rows 7 and 8, which come from the
                  // fixture.
                  c.inserts = {insert({{"c", "named"}}), insert({})};
              }),
         {R"(INSERT INTO "public"."t" ("c") VALUES ('named'))", R"(INSERT INTO "public"."t" DEFAULT VALUES)"},
         "ok",
         "SELECT bool_or(c IS NULL AND b IS NULL AND id NOT IN (7, 8)) FROM t",
         "t"},
        {"a null key matches no row",
         with(t,
              [](auto &c) {
                  // "id" = NULL is true for no row, so nothing is updated. The SELECT with LIMIT 0
                  // that follows returns no data, only the description of the key column, and the
                  // transaction is then rolled back.
                  c.updates = {update("c", "z", {{"id", nullptr}})};
              }),
         {R"(UPDATE "public"."t" SET "c" = 'z' WHERE "id" = NULL)", R"(SELECT "id" FROM "public"."t" LIMIT 0)"},
         no_key_null,
         "SELECT count(*) FROM t WHERE c = 'z'",
         "0"},
        {"a text key shown in double quotes",
         with(pair,
              [](auto &c) {
                  c.deletes = {remove({{"a", 1}, {"b", "none"}})};
              }),
         {R"(DELETE FROM "public"."pair" WHERE "a" = '1' AND "b" = 'none')",
          R"(SELECT "a", "b" FROM "public"."pair" LIMIT 0)"},
         no_text_key,
         "SELECT count(*) FROM pair",
         "3"},
    };
    for (const auto &c : cases) {
        for (const auto &[kind, driver] : drivers()) {
            SCOPED_TRACE(fmt::format("{} ({})", c.label, kind));
            StatementTrace trace;
            EXPECT_EQ(outcome(apply(*driver, c.changes)), c.outcome);
            const auto statements = trace.statements();
            // A change set that succeeds is framed by BEGIN and COMMIT, any other outcome by BEGIN
            // and ROLLBACK.
            std::vector<std::string> expected = {"BEGIN"};
            expected.insert(expected.end(), c.statements.begin(), c.statements.end());
            expected.push_back(c.outcome == "ok" ? "COMMIT" : "ROLLBACK");
            EXPECT_EQ(texts_of(statements), expected);
            expect_extended_without_parameters(statements);
            EXPECT_EQ(value(c.check), c.expected);
        }
    }
    // Checked after all the cases: the DROP TABLE inside the stored text was not executed by
    // either driver.
    EXPECT_TRUE(victim_exists());
}

TEST_F(ChangesTest, UpdatesInsertsAndDeletesCommitAsOneTransactionInThatOrder) {
    auto changes = item_changes();
    // Listed deletes first: the order of the kinds is fixed, not the caller's.
    changes.deletes = {remove({{"id", 2}}), remove({{"id", 3}})};
    changes.inserts = {insert({{"id", 6}, {"na\"me ü", "six"}, {"qty", 60}})};
    // Row 1 is changed by two statements in the order they are listed. Row 2 is updated and then
    // deleted, so its new quantity of 20 must not show at the end.
    changes.updates = {update("qty", 10, {{"id", 1}}), update("na\"me ü", "one", {{"id", 1}}),
                       update("qty", 20, {{"id", 2}})};
    StatementTrace trace;
    ASSERT_EQ(outcome(apply(*postgres_, changes)), "ok");
    EXPECT_EQ(texts_of(trace.statements()),
              (std::vector<std::string>{
                  "BEGIN",
                  R"(UPDATE "ch""g ü"."it""em ö" SET "qty" = 10 WHERE "id" = '1')",
                  R"(UPDATE "ch""g ü"."it""em ö" SET "na""me ü" = 'one' WHERE "id" = '1')",
                  R"(UPDATE "ch""g ü"."it""em ö" SET "qty" = 20 WHERE "id" = '2')",
                  R"(INSERT INTO "ch""g ü"."it""em ö" ("id", "na""me ü", "qty") VALUES (6, 'six', 60))",
                  R"(DELETE FROM "ch""g ü"."it""em ö" WHERE "id" = '2')",
                  R"(DELETE FROM "ch""g ü"."it""em ö" WHERE "id" = '3')",
                  "COMMIT",
              }));
    EXPECT_EQ(value(fmt::format(R"(SELECT string_agg(id || ':' || "na""me ü" || ':' || qty, ',' ORDER BY id) FROM {})",
                                items)),
              "1:one:10,4:n4:4,5:n5:5,6:six:60");
    // xmin is the id of the transaction that wrote a row version. Row 1 was last written by an
    // update and row 6 by the insert, so one distinct value means both ran in the same
    // transaction.
    EXPECT_EQ(value(fmt::format("SELECT count(DISTINCT xmin::text) FROM {} WHERE id IN (1, 6)", items)), "1")
        << "the update and the insert were written by one transaction";
}

// Each case lets at least one statement succeed before the failure, so there is something to roll
// back and a row lock to release.
TEST_F(ChangesTest, AFailureKeepsNothingAndLeavesNoRowLocked) {
    const auto all = [](const std::vector<int> &ids) {
        std::vector<records::CellChange> updates;
        for (const int id : ids) updates.push_back(update("qty", 100, {{"id", id}}));
        return updates;
    };
    struct Case {
        const char *label;
        std::vector<records::CellChange> updates;
        std::vector<records::DeleteRow> deletes;
        // Counted by hand for each case. Updating 1, 2 and 99 sends three statements plus the key
        // description, so 4, and rows 4 and 5 are not reached. A change without key values is
        // refused before it is sent, so the second case counts only its first update.
        std::size_t statements_sent;  // between BEGIN and ROLLBACK
        std::string message;
    };
    const Case cases[] = {
        // A statement that matched no row is followed by the description of its key columns.
        {"the third of five updates matches no row",
         all({1, 2, 99, 4, 5}),
         {},
         4,
         std::string("Cannot update row (id = 99)") + no_match_tail},
        {"an update without key values",
         {update("qty", 100, {{"id", 1}}), update("qty", 100, {})},
         {},
         1,
         "Cannot update row: no primary key values provided"},
        {"a delete without key values",
         all({1, 2}),
         {remove({{"id", 3}}), remove({})},
         3,
         "Cannot delete row: no primary key values provided"},
        {"a delete that matches no row",
         all({1}),
         {remove({{"id", 42}})},
         3,
         std::string("Cannot delete row (id = 42)") + no_match_tail},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto changes = item_changes();
        changes.updates = c.updates;
        changes.deletes = c.deletes;
        StatementTrace trace;
        EXPECT_EQ(outcome(apply(*postgres_, changes)), c.message);
        const auto texts = texts_of(trace.statements());
        // The two extra statements are BEGIN and ROLLBACK.
        EXPECT_EQ(texts.size(), c.statements_sent + 2);
        EXPECT_EQ(texts.empty() ? "" : texts.front(), "BEGIN");
        EXPECT_EQ(texts.empty() ? "" : texts.back(), "ROLLBACK");
        EXPECT_EQ(item_quantities(), "1,2,3,4,5");
        // Rolled back before the call answered, not when the pool next looks at the connection.
        EXPECT_EQ(scalar(*admin_, fmt::format("SELECT count(*) FROM pg_stat_activity WHERE datname = '{}' AND state "
                                              "LIKE 'idle in transaction%'",
                                              database_)),
                  "0");
        // NOWAIT makes the query fail at once if any row is locked, so a count of 5 means all five
        // are free. The lock is taken in a subquery because FOR UPDATE cannot be combined with an
        // aggregate.
        EXPECT_EQ(value(fmt::format("SELECT count(*) FROM (SELECT 1 FROM {} FOR UPDATE NOWAIT) locked", items)), "5");
    }
    // After four failed writes, an ordinary change set through the same driver must go through.
    auto changes = item_changes();
    changes.updates = all({1, 2});
    EXPECT_EQ(outcome(apply(*postgres_, changes)), "ok") << "the driver's connection serves again";
    EXPECT_EQ(item_quantities(), "100,100,3,4,5");
}

TEST_F(ChangesTest, AWriteGivenUpWhileItWaitsIsNeverCommittedAndFreesItsRows) {
    // Another session holds row 1, so the change set waits there after updating row 2.
    auto params = connect_params(config(), database_, SslMode::Disable);
    auto locker = run(Connection::connect(std::move(params).value()));
    ASSERT_TRUE(locker.ok()) << locker.message();
    const auto ignore = [](const PGresult &) { return runtime::ok(); };
    // The transaction is left open on purpose: the session keeps its lock on row 1 until the
    // ROLLBACK further down.
    ASSERT_TRUE(
        run((*locker)->simple_query(fmt::format("BEGIN; SELECT 1 FROM {} WHERE id = 1 FOR UPDATE", items), ignore))
            .ok());
    auto changes = item_changes();
    // Row 2 comes first, so the write already holds a changed and locked row when it blocks on row
    // 1.
    changes.updates = {update("qty", 200, {{"id", 2}}), update("qty", 100, {{"id", 1}})};

    auto pool = pool_on(database_);
    runtime::CancellationToken token;
    // Runs on another thread, because the write blocks while this thread waits for the lock to
    // show up and then cancels. An empty result from the race means the token finished first.
    auto writing = std::async(std::launch::async, [&] {
        return run(runtime::race_with_token(token, pg_common::apply_changes(pool, changes))).has_value();
    });
    // Waits until the server itself reports a session blocked on a lock. Cancelling earlier could
    // stop the write before it had touched row 2, and the test would prove nothing.
    const std::string waiting = session_waiting_for_a_lock();
    ASSERT_FALSE(waiting.empty()) << "the update never waited for the row";
    token.cancel();
    EXPECT_FALSE(writing.get()) << "the token won";

    // Row 1 is freed only after the write was given up. Were its session still at work, it could
    // now go on and commit, which the quantities below would show as 100 and 200.
    ASSERT_TRUE(run((*locker)->simple_query("ROLLBACK", ignore)).ok());
    // The abandoned session's connection was closed, so its server session ends with its
    // transaction rolled back instead of idling in the pool with row 2 locked.
    EXPECT_TRUE(session_ended(waiting));
    EXPECT_EQ(item_quantities(), "1,2,3,4,5");
    EXPECT_EQ(value(fmt::format("SELECT count(*) FROM (SELECT 1 FROM {} FOR UPDATE NOWAIT) locked", items)), "5");
}

// Without any change the transaction is still opened and closed, and the outcome is a success.
TEST_F(ChangesTest, AnEmptyChangeSetBeginsAndCommits) {
    StatementTrace trace;
    EXPECT_EQ(outcome(apply(*cockroach_, item_changes())), "ok");
    EXPECT_EQ(texts_of(trace.statements()), (std::vector<std::string>{"BEGIN", "COMMIT"}));
}

// The whole change set is looked through before BEGIN. The first case puts a valid update in front
// of the bad one, and still not a single statement may go out.
TEST_F(ChangesTest, UPlus0000IsRefusedByWhatHoldsItBeforeAnythingIsSent) {
    struct Case {
        const char *label;
        std::function<void(records::DataChanges &)> fill;
        std::string message;
    };
    const auto refused = [](const std::string &what) {
        return what + " holds the character U+0000, which PostgreSQL does not accept; nothing was saved.";
    };
    // The messages say what holds the character: a value, a key value, a column name, the schema
    // or the table. Where a name itself contains it, the message shows it as the two characters
    // \0.
    const Case cases[] = {
        {"an updated value",
         [](auto &c) {
             c.updates = {update("qty", 3, {{"id", 1}}), update("na\"me ü", nul("a", "b"), {{"id", 1}})};
         },
         refused("The value for column 'na\"me ü'")},
        {"a key value",
         [](auto &c) {
             // The table has no column k. The refusal has to come first, because the server would
             // have complained about the column instead.
             c.updates = {update("qty", 1, {{"id", 1}, {"k", nul("", "")}})};
         },
         refused("The key value for column 'k'")},
        {"an updated column's name",
         [](auto &c) {
             c.updates = {update(nul("q", "ty"), 1, {{"id", 1}})};
         },
         refused("The column name 'q\\0ty'")},
        {"an inserted value",
         [](auto &c) {
             c.inserts = {insert({{"id", 9}, {"na\"me ü", nul("", "x")}})};
         },
         refused("The value for column 'na\"me ü'")},
        {"an inserted column's name",
         [](auto &c) {
             c.inserts = {insert({{nul("i", "d"), 9}})};
         },
         refused("The column name 'i\\0d'")},
        {"a deleted row's key value",
         [](auto &c) {
             c.deletes = {remove({{"id", nul("1", "")}})};
         },
         refused("The key value for column 'id'")},
        {"the schema name", [](auto &c) { c.schema = nul("ch", ""); }, refused("The schema name 'ch\\0'")},
        {"the table name", [](auto &c) { c.table = nul("", "t"); }, refused("The table name '\\0t'")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto changes = item_changes();
        c.fill(changes);
        // The cases for the schema and table names fill in no change, so a delete of row 1 is
        // added to give the set something to do. Row 1 must still be there at the end.
        if (changes.updates.empty() && changes.inserts.empty() && changes.deletes.empty())
            changes.deletes = {remove({{"id", 1}})};
        StatementTrace trace;
        EXPECT_EQ(outcome(apply(*postgres_, changes)), c.message);
        EXPECT_EQ(texts_of(trace.statements()), std::vector<std::string>{});
    }
    EXPECT_EQ(item_quantities(), "1,2,3,4,5");
}

TEST_F(ChangesTest, ASessionThatReadsBackslashesAsEscapesGetsNoLiteralAtAll) {
    const std::string message =
        "The server has standard_conforming_strings off, so values cannot be written safely; nothing was saved.";
    // A database whose sessions start that way.
    const std::string escapes = database_ + "_escapes";
    // The tables are created and filled through a pool opened before the setting is changed. ALTER
    // DATABASE ... SET applies only to sessions that start afterwards, which the drivers' sessions
    // for this database do.
    ASSERT_NO_FATAL_FAILURE(create_database(*admin_, escapes));
    databases_.push_back(escapes);
    auto escaping = pool_on(escapes);
    for (const char *sql : {"CREATE TABLE public.t (id int PRIMARY KEY, c text)",
                            "INSERT INTO public.t VALUES (1, 'old')", "CREATE TABLE public.victim (v int)"}) {
        ASSERT_TRUE(run(query_on(escaping, sql)).ok()) << sql;
    }
    const auto escaping_by_default = fmt::format("ALTER DATABASE {} SET standard_conforming_strings = off",
                                                 quoted_identifier(escapes));
    ASSERT_TRUE(run(admin_->execute_discarding(escaping_by_default)).ok());
    auto changes = changes_of("public", "t");
    changes.database = escapes;
    changes.updates = {update("c", breakout, {{"id", 1}})};
    // A change set without a single value is refused too, so the setting is checked before BEGIN
    // and not when the first literal is written.
    auto empty = changes_of("public", "t");
    empty.database = escapes;
    const std::vector<Row> rows = {{2, breakout}};
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        StatementTrace trace;
        EXPECT_EQ(outcome(apply(*driver, changes)), message);
        EXPECT_EQ(outcome(apply(*driver, empty)), message);
        // The import writes literals as well, so it has to answer with the same message and send
        // nothing.
        EXPECT_EQ(run(driver->import_data(escapes, "public", "t", {"id", "c"}, rows)).message(), message);
        EXPECT_EQ(texts_of(trace.statements()), std::vector<std::string>{});
    }
    // These sessions also read backslashes as escapes, which does not matter here, as the query
    // contains none. A dropped victim would come back as NULL instead of its name.
    auto check = pool_on(escapes);
    auto left = run(
        query_on(check, "SELECT string_agg(c, ',') AS c, to_regclass('public.victim')::text AS victim FROM t"));
    ASSERT_TRUE(left.ok()) << left.message();
    EXPECT_EQ(left->get<std::string>(0, "c").value(), "old");
    EXPECT_EQ(left->get<std::string>(0, "victim").value(), "victim");

    // What counts is the session that would run the statements, whenever it changed.
    auto own = pool_on(database_);
    changes.database = database_;
    changes.table = "t";
    changes.updates = {update("c", breakout, {{"id", 7}})};
    // The setting is switched off and on again through the same pool that then applies the
    // changes. The first write is refused and the second accepted, so the check must read the
    // session's present value, not one remembered from connecting.
    ASSERT_TRUE(run(query_on(own, "SET standard_conforming_strings = off")).ok());
    EXPECT_EQ(outcome(run(pg_common::apply_changes(own, changes))), message);
    ASSERT_TRUE(run(query_on(own, "SET standard_conforming_strings = on")).ok());
    EXPECT_EQ(outcome(run(pg_common::apply_changes(own, changes))), "ok");
    EXPECT_EQ(value("SELECT c FROM t WHERE id = 7"), breakout);
    EXPECT_TRUE(victim_exists());
}

// A trigger can switch the session to reading backslashes as escapes while a write runs: the
// statements after the one that fired it would then end their literals early.
TEST_F(ChangesTest, NoStatementFollowsATriggerThatSwitchedTheSessionToEscapes) {
    const std::string message =
        "The server has standard_conforming_strings off, so values cannot be written safely; nothing was saved.";
    // The third argument of set_config, true, limits the change to the running transaction, so the
    // rollback also undoes it. The WHEN condition on the trigger keeps other rows from setting it
    // off.
    prepare(R"(CREATE FUNCTION public.escapes_on() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN
                 PERFORM set_config('standard_conforming_strings', 'off', true); RETURN NEW; END $$)");
    prepare("CREATE TRIGGER escapes BEFORE INSERT OR UPDATE ON public.t FOR EACH ROW WHEN (NEW.c = 'switch') "
            "EXECUTE FUNCTION public.escapes_on()");
    // Read with escapes, the literal ends after x' and the update reaches every row.
    const char *widening = R"(x\' WHERE true --)";
    auto changes = changes_of("public", "t");
    // The first update fires the trigger. The second, whose literal would now end early, must not
    // be sent, and the trace below shows ROLLBACK straight after the first.
    changes.updates = {update("c", "switch", {{"id", 7}}), update("c", widening, {{"id", 8}})};
    // The trigger fires in the first chunk of 500 rows; the second chunk holds the same value.
    std::vector<Row> rows = {{100, "switch"}};
    // Together with row 100 this makes 501 rows: ids 100 to 599 fill the first chunk of 500 and id
    // 600 is alone in the second.
    for (int id = 101; id <= 600; ++id) rows.push_back({id, widening});
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        StatementTrace changes_trace;
        EXPECT_EQ(outcome(apply(*driver, changes)), message);
        EXPECT_EQ(texts_of(changes_trace.statements()),
                  (std::vector<std::string>{"BEGIN", R"(UPDATE "public"."t" SET "c" = 'switch' WHERE "id" = '7')",
                                            "ROLLBACK"}));
        StatementTrace import_trace;
        EXPECT_EQ(run(driver->import_data(database_, "public", "t", {"id", "c"}, rows)).message(), message);
        const auto sent = texts_of(import_trace.statements());
        // BEGIN, the first INSERT and ROLLBACK. A fourth statement would mean that the second
        // chunk was sent after the switch.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_TRUE(sent[1].starts_with(R"(INSERT INTO "public"."t" ("id", "c") VALUES (100, 'switch'), )"));
        EXPECT_EQ(sent[2], "ROLLBACK");
        // Neither write left a trace: the fixture's two rows are all there is, for the first
        // driver and then again for the second.
        EXPECT_EQ(value("SELECT string_agg(id || ':' || c, ',' ORDER BY id) FROM public.t"), "7:old,8:eight");
    }
}

// A trigger that changes the session's settings for good (escapes, time zone) leaves a committed
// write's session unlike the one the pool opened: it is closed, and the next write gets a new one.
TEST_F(ChangesTest, ASessionWhoseSettingsATriggerChangedIsNotLentAgain) {
    // Here the third argument is false, so the settings outlast the transaction once it commits,
    // unlike a change that is local to it.
    prepare(R"(CREATE FUNCTION public.drift() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN
                 PERFORM set_config('standard_conforming_strings', 'off', false);
                 PERFORM set_config('TimeZone', 'Asia/Tokyo', false); RETURN NEW; END $$)");
    prepare("CREATE TRIGGER drift BEFORE UPDATE ON public.t FOR EACH ROW WHEN (NEW.c = 'drift') "
            "EXECUTE FUNCTION public.drift()");
    auto one_connection = pool_on(database_);
    auto drifting = changes_of("public", "t");
    drifting.updates = {update("c", "drift", {{"id", 7}})};
    auto next = changes_of("public", "t");
    next.updates = {update("c", "next", {{"id", 8}})};
    // The trigger switches the setting during the last statement, with none to follow, so this
    // write still commits.
    ASSERT_EQ(outcome(run(pg_common::apply_changes(one_connection, drifting))), "ok");
    // In the drifted session this would be refused for its escapes setting. Success shows that the
    // pool gave out a different session.
    EXPECT_EQ(outcome(run(pg_common::apply_changes(one_connection, next))), "ok");
    auto settings = run(query_on(one_connection, "SELECT current_setting('TimeZone') AS zone"));
    ASSERT_TRUE(settings.ok()) << settings.message();
    // The drifted session would answer Asia/Tokyo.
    EXPECT_EQ(settings->get<std::string>(0, "zone").value(), "UTC");
    EXPECT_EQ(value("SELECT string_agg(id || ':' || c, ',' ORDER BY id) FROM public.t"), "7:drift,8:next");
}

// Keys of floating-point columns, as the page fetched them and as a browser sends them back, find
// exactly their own row: 0.1 as a real is not the decimal 0.1, so a key is compared in its
// column's type. A key that still finds no row is not blamed on a concurrent change alone.
TEST_F(ChangesTest, FloatingPointKeysFindExactlyTheirOwnRow) {
    prepare("CREATE DOMAIN public.ratio AS real");
    const struct {
        const char *table;
        const char *columns;
        // Tells the loop how many leading columns form the key, and with that the index of v,
        // which comes right after them.
        std::size_t key_columns;  // the first ones; the last column is the text v
        const char *rows;
    } tables[] = {
        {"f4", "id real PRIMARY KEY, v text", 1,
         "(0.1, 'a'), (1e-30, 'b'), (3.4e38, 'c'), ('-0', 'd'), (123456789, 'e'), (0.3, 'f')"},
        {"f8", "id float8 PRIMARY KEY, v text", 1,
         "(0.1, 'a'), (0.1::float8 + 0.2::float8, 'b'), (1e-300, 'c'), (1.7976931348623157e308, 'd'), (-0.5, 'e')"},
        {"dom", "id public.ratio PRIMARY KEY, v text", 1, "(0.1, 'a'), (2.5, 'b'), (0.7, 'c')"},
        {"mixed", "a real, b int, v text, PRIMARY KEY (a, b)", 2, "(0.1, 1, 'a'), (0.1, 2, 'b'), (0.7, 1, 'c')"},
    };
    for (const auto &[kind, driver] : drivers()) {
        for (const auto &t : tables) {
            SCOPED_TRACE(fmt::format("{} ({})", t.table, kind));
            // The second driver goes through the same tables, so each is dropped and built again
            // before use.
            prepare(fmt::format("DROP TABLE IF EXISTS public.{}", t.table));
            prepare(fmt::format("CREATE TABLE public.{} ({})", t.table, t.columns));
            prepare(fmt::format("INSERT INTO public.{} VALUES {}", t.table, t.rows));
            // Sorted by v, so the rows arrive in the order in which string_agg lists them later,
            // and the expected text can be put together while looping.
            const auto page = page_of(t.table, "v");
            const Json &rows = page["rows"];
            auto changes = changes_of("public", t.table);
            std::string expected;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                KeyPairs keys;
                KeyPairs sent_back;
                for (std::size_t k = 0; k < t.key_columns; ++k) {
                    const auto name = page["columns"][k]["name"].get<std::string>();
                    keys.push_back({name, rows[r][k]});
                    // The same key in its second form: -0.0 and 123456789.0 come back as the
                    // integers 0 and 123456789, and must still find their rows.
                    sent_back.push_back({name, as_a_browser_sends(rows[r][k])});
                }
                const std::string v = rows[r][t.key_columns].get<std::string>();
                // The two forms of the key alternate. Even rows are updated by the key as fetched
                // and deleted by the one sent back, odd rows the other way round, so each write
                // meets both.
                changes.updates.push_back(update("v", v + "!", r % 2 == 0 ? keys : sent_back));
                changes.deletes.push_back(remove(r % 2 == 0 ? sent_back : keys));
                expected += (expected.empty() ? "" : ",") + v + "!";
            }
            // Updates and deletes are applied separately, so the updated values can be read before
            // the rows go. The deletes still match afterwards, since v is not part of any key.
            auto updates_only = changes;
            updates_only.deletes.clear();
            ASSERT_EQ(outcome(apply(*driver, updates_only)), "ok");
            EXPECT_EQ(value(fmt::format("SELECT string_agg(v, ',' ORDER BY v) FROM public.{}", t.table)), expected)
                << "each row took its own value";
            auto deletes_only = changes;
            deletes_only.updates.clear();
            ASSERT_EQ(outcome(apply(*driver, deletes_only)), "ok");
            EXPECT_EQ(value(fmt::format("SELECT count(*) FROM public.{}", t.table)), "0");
        }
        // The table mixed exists for this driver and is empty by now, so the key finds nothing.
        // The message names only column a, because b is an integer.
        auto missing = changes_of("public", "mixed");
        missing.deletes = {remove({{"a", 0.2}, {"b", 1}})};
        EXPECT_EQ(outcome(apply(*driver, missing)),
                  "Cannot delete row (a = 0.2, b = 1): this key does not find one row exactly. Key column a holds "
                  "floating-point values, which can be stored with more digits than are shown, so a key as shown can "
                  "fit another row or none; the row may also have been changed or deleted. No changes were saved.");
    }
}

// Dates past the year 9999 are shown with a "+" ("+10000-01-01"), which PostgreSQL refuses on input:
// a date or timestamp column (also under a domain) gets them as psql prints them, a text column
// exactly as given; dates before the year 1 ("0044-03-15 BC") are written as shown.
TEST_F(ChangesTest, DatesPastTheYear9999AreWrittenAsTheServerReadsThemBack) {
    prepare("CREATE DOMAIN public.day AS date");
    // One row past the year 9999, one before the year 1 and one ordinary date. The notes x, bc and
    // now fix the order in which the page shows them.
    const char *rows = "('10000-01-01', '10000-01-01 10:00', '10000-01-01 10:00+00', 'x', NULL), "
                       "('0044-03-15 BC', '0044-03-15 12:00 BC', NULL, 'bc', '0001-01-01 BC'), "
                       "('2024-05-06', NULL, NULL, 'now', NULL)";
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        prepare("DROP TABLE IF EXISTS public.far");
        prepare("CREATE TABLE public.far (d date PRIMARY KEY, ts timestamp, tz timestamptz, note text, dd public.day)");
        prepare(fmt::format("INSERT INTO public.far VALUES {}", rows));
        // Ordered by note, the page has the BC row at 0, the 2024 row at 1 and the far row at 2;
        // the indexes below depend on this.
        const auto shown = page_of("far", "note")["rows"];
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[2][0], "+10000-01-01");
        EXPECT_EQ(shown[2][1], "+10000-01-01 10:00:00");
        // A timestamp with time zone is shown with a T and an offset, one without with a space.
        // Both forms have to be accepted when they are written back.
        EXPECT_EQ(shown[2][2], "+10000-01-01T10:00:00+00:00");
        EXPECT_EQ(shown[0][0], "0044-03-15 BC");
        const Json far_key = shown[2][0];
        const Json bc_key = shown[0][0];
        auto changes = changes_of("public", "far");
        // The update of d itself stands last: the ones before it find the row by its old key,
        // which no longer matches after that. The years 294276 and 5874897 are the last that
        // PostgreSQL's timestamp and date types can hold.
        changes.updates = {update("ts", "+294276-12-31 23:59:59.5", {{"d", far_key}}),
                           update("tz", "+10001-02-03T04:05:06+00:00", {{"d", far_key}}),
                           update("note", "+10000-01-01", {{"d", far_key}}),
                           update("dd", "+5874897-12-31", {{"d", far_key}}),
                           update("ts", "0001-01-01 00:00:00 BC", {{"d", bc_key}}),
                           update("d", "+12345-06-07", {{"d", far_key}})};
        changes.inserts = {insert({{"d", "+20000-01-01"},
                                   {"ts", "+20000-01-01 00:00:00.25"},
                                   {"tz", "+20000-01-01T00:00:00.25+00:00"},
                                   {"note", "+20000-01-01"}})};
        // Deletes the 2024 row by its key as shown, so an ordinary date passes through the same
        // path unchanged.
        changes.deletes = {remove({{"d", shown[1][0]}})};
        ASSERT_EQ(outcome(apply(*driver, changes)), "ok");
        // concat_ws leaves out NULLs, so the BC row has no field for tz and the inserted row none
        // for dd. The note keeps its plus sign, because a text column takes the value exactly as
        // given.
        EXPECT_EQ(column("SELECT concat_ws('|', d, ts, tz, note, dd) FROM public.far ORDER BY d"),
                  (std::vector<std::string>{"0044-03-15 BC|0001-01-01 00:00:00 BC|bc|0001-01-01 BC",
                                            "12345-06-07|294276-12-31 23:59:59.5|10001-02-03 04:05:06+00|"
                                            "+10000-01-01|5874897-12-31",
                                            "20000-01-01|20000-01-01 00:00:00.25|20000-01-01 00:00:00.25+00|"
                                            "+20000-01-01"}));
        // Ordered by d, the BC row comes first and the changed one second.
        EXPECT_EQ(page_of("far", "d")["rows"][1][0], "+12345-06-07") << "shown as before";
    }
}

TEST_F(ChangesTest, ThePoolOfTheNamedDatabaseIsTakenFirst) {
    auto changes = item_changes();
    changes.database = database_ + "_missing";
    // This update is wrong twice over, with U+0000 as its value and no key at all. The answer must
    // still be the server's error about the missing database, so the pool is looked up before the
    // changes are checked.
    changes.updates = {update("qty", nul("", ""), {})};
    EXPECT_EQ(outcome(apply(*postgres_, changes)),
              "error returned from database: database \"" + changes.database + "\" does not exist");
}

}  // namespace
}  // namespace morvex::db::pg_common
