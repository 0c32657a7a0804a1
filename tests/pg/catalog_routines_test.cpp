// Routines and triggers on the real test server, in a database of the test's own: functions of
// several languages and kinds with overloads, and triggers firing on several events, under names
// holding quotes, spaces and non-ASCII letters. CockroachDB's driver sends the same routine query;
// its trigger listing must answer without sending anything.
#include <algorithm>
#include <tuple>

#include "db/cockroachdb/driver.hpp"
#include "db/pg_common/routines.hpp"
#include "db/pg_common/statement_trace.hpp"
#include "pg/two_kinds_fixture.hpp"
#include "pg_values/made_reply.hpp"

namespace morvex::db::pg_common {
namespace {

using records::FunctionInfo;
using records::TriggerInfo;

// The names as the server stores them, with plain double quotes. The fixture script spells the
// same names as SQL identifiers, where each inner quote is doubled.
const std::string lab = "Lab \"q\" ü";
const std::string lines = "Order \"lines\" ä";

// Order matters in this script: search_path is set once the schema exists, so the unqualified
// names after it land in the lab schema, and stamp() has to exist before the triggers that call
// it. The schema named empty gets no objects, which a test below relies on.
constexpr const char *fixture_sql = R"sql(
CREATE SCHEMA "Lab ""q"" ü";
CREATE SCHEMA empty;
SET search_path = "Lab ""q"" ü";
CREATE FUNCTION add(a int, b int) RETURNS int LANGUAGE sql AS 'SELECT a + b';
CREATE FUNCTION add(a text, b text) RETURNS text LANGUAGE sql AS 'SELECT a || b';
CREATE FUNCTION "Größe ""x""" () RETURNS numeric LANGUAGE plpgsql AS $$BEGIN RETURN 1; END$$;
CREATE FUNCTION ints() RETURNS int[] LANGUAGE sql AS 'SELECT ARRAY[1]';
CREATE PROCEDURE bump() LANGUAGE sql AS 'SELECT 1';
CREATE AGGREGATE total(int) (SFUNC = int4pl, STYPE = int);
CREATE FUNCTION row_rank() RETURNS bigint LANGUAGE internal WINDOW AS 'window_rank';
CREATE FUNCTION oddity() RETURNS int LANGUAGE sql AS 'SELECT 1';
CREATE FUNCTION stamp() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;
CREATE TABLE "Order ""lines"" ä" (id int);
CREATE TABLE quiet (id int);
CREATE TRIGGER "zz audit" BEFORE INSERT OR UPDATE ON "Order ""lines"" ä" FOR EACH ROW EXECUTE FUNCTION stamp();
CREATE TRIGGER "aa after" AFTER DELETE ON "Order ""lines"" ä" FOR EACH STATEMENT EXECUTE FUNCTION stamp();
)sql";

// Unwraps a listing. A failure is recorded without ending the test and becomes an empty vector, so
// callers that index the result must check its size first.
template <class T>
std::vector<T> listed(Result<std::vector<T>> result) {
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
    return result.ok() ? std::move(result).value() : std::vector<T>{};
}

// std::tie builds a tuple of references, which gives == and < over the fields in this order. The
// references point into the argument, so a key may only be used while its record is alive.
auto function_key(const FunctionInfo &f) { return std::tie(f.name, f.schema, f.return_type, f.language, f.kind); }
auto trigger_key(const TriggerInfo &t) { return std::tie(t.name, t.table_name, t.event, t.timing); }

class CatalogRoutinesTest : public testing::TwoKindsTest {
protected:
    void SetUp() override {
        TwoKindsTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be looked for here before the script runs.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(prepare_script(fixture_sql));
        // No routine the server can create has another kind: mark one by hand, in this database only.
        prepare("UPDATE pg_proc SET prokind = 'x' WHERE proname = 'oddity'");
    }
};

// Types are expected under their catalog names: int as int4, int[] as _int4, bigint as int8. A
// procedure reports void, an aggregate the language internal, and oddity, whose prokind was set to
// 'x', falls back to "function".
TEST_F(CatalogRoutinesTest, FunctionsOfEveryKindInNameOrderOnBothKinds) {
    const auto fn = [](std::string name, std::string type, std::string language, std::string kind) {
        return FunctionInfo{std::move(name), lab, std::move(type), std::move(language), std::move(kind)};
    };
    // Names sort byte by byte; the two overloads of add come in the server's order.
    const std::vector<FunctionInfo> expected{
        fn("Größe \"x\"", "numeric", "plpgsql", "function"),
        fn("add", "int4", "sql", "function"),
        fn("add", "text", "sql", "function"),
        fn("bump", "void", "sql", "procedure"),
        fn("ints", "_int4", "sql", "function"),
        fn("oddity", "int4", "sql", "function"),
        fn("row_rank", "int8", "internal", "window"),
        fn("stamp", "trigger", "plpgsql", "function"),
        fn("total", "int4", "internal", "aggregate"),
    };
    for (const auto &driver : {driver_, cockroach_}) {
        // Opened anew for each driver, so the count of one statement below belongs to a single
        // call.
        StatementTrace trace;
        auto functions = listed(run(driver->list_functions(database_, lab)));
        ASSERT_EQ(functions.size(), expected.size());
        // The name order is checked before the sort below, which would otherwise hide a listing
        // that came back unordered.
        EXPECT_TRUE(std::is_sorted(functions.begin(), functions.end(),
                                   [](const auto &a, const auto &b) { return a.name < b.name; }));
        // The two overloads of add share name and schema, so the return type decides between them:
        // int4 sorts before text, as in the expected list.
        std::sort(functions.begin(), functions.end(),
                  [](const auto &a, const auto &b) { return function_key(a) < function_key(b); });
        for (std::size_t at = 0; at < expected.size(); ++at)
            EXPECT_EQ(function_key(functions[at]), function_key(expected[at])) << at;

        // One catalog query over the extended protocol, the schema bound as its only parameter.
        const auto sent = trace.containing("FROM pg_proc p");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].protocol, TracedProtocol::Extended);
        EXPECT_EQ(sent[0].parameters, Parameters{lab});
    }
}

TEST_F(CatalogRoutinesTest, SchemasWithoutRoutinesListNone) {
    for (const auto &driver : {driver_, cockroach_}) {
        // The system schemas do hold routines or system objects, yet the listing must leave them
        // out. "nowhere" does not exist and is still an empty success, and the last name differs
        // from the lab schema only in its lower-case l, so names must match by case.
        for (const std::string schema :
             {"pg_catalog", "information_schema", "pg_toast", "empty", "nowhere", "lab \"q\" ü"}) {
            SCOPED_TRACE(schema);
            auto functions = run(driver->list_functions(database_, schema));
            ASSERT_TRUE(functions.ok()) << functions.message();
            EXPECT_TRUE(functions->empty());
        }
    }
}

// The server's view has one row for each event of a trigger, so "zz audit", made for INSERT OR
// UPDATE, is listed twice and two triggers give three entries.
TEST_F(CatalogRoutinesTest, TriggersOnePerEventOnPostgres) {
    struct Case {
        std::string table;
        std::vector<TriggerInfo> expected;
    };
    // A table without triggers, a table that does not exist and a name in the wrong case all give
    // an empty list, not an error.
    const std::vector<Case> cases{
        {lines,
         {{"aa after", lines, "DELETE", "AFTER"},
          {"zz audit", lines, "INSERT", "BEFORE"},
          {"zz audit", lines, "UPDATE", "BEFORE"}}},
        {"quiet", {}},
        {"no such table", {}},
        {"order \"lines\" ä", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        StatementTrace trace;
        auto triggers = listed(run(driver_->list_triggers(database_, lab, c.table)));
        // The events of one trigger come in the server's order.
        std::sort(triggers.begin(), triggers.end(),
                  [](const auto &a, const auto &b) { return trigger_key(a) < trigger_key(b); });
        // Fatal on a mismatch, because the loop after it indexes both vectors by one size.
        ASSERT_EQ(triggers.size(), c.expected.size());
        for (std::size_t at = 0; at < triggers.size(); ++at)
            EXPECT_EQ(trigger_key(triggers[at]), trigger_key(c.expected[at]));
        const auto sent = trace.containing("information_schema.triggers");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].protocol, TracedProtocol::Extended);
        EXPECT_EQ(sent[0].parameters, (Parameters{lab, c.table}));
    }
}

TEST_F(CatalogRoutinesTest, CockroachTriggersAreEmptyAndNothingIsSent) {
    StatementTrace trace;
    // The table does have triggers on this server, and the second name is of no database at all.
    // An empty success for each name means the driver neither queries nor looks the database up.
    for (const std::string &database : {database_, std::string("no database of that name"), std::string()}) {
        auto triggers = run(cockroach_->list_triggers(database, lab, lines));
        ASSERT_TRUE(triggers.ok()) << triggers.message();
        EXPECT_TRUE(triggers->empty());
    }
    EXPECT_TRUE(trace.statements().empty());
}

TEST(RoutineRows, AColumnThatCannotBeReadFailsTheRow) {
    using testing::ColumnSpec;
    using testing::make_reply;
    constexpr Oid int4_oid = 23;
    // Builds a reply of one row in memory, so this test needs no server. release() hands the raw
    // result over to Reply, which then owns it.
    const auto rows_of = [](const std::vector<ColumnSpec> &columns, const std::vector<testing::ValueText> &values) {
        return Rows(Reply(make_reply(PGRES_TUPLES_OK, columns, {values}).release()));
    };
    const std::vector<ColumnSpec> function_columns{{"name"}, {"schema"}, {"return_type"}, {"language"}, {"kind"}};
    // The complete row is mapped first, so the failures below can be put down to the one thing
    // changed in each.
    auto good = function_info_from_row(rows_of(function_columns, {"f", "s", "int4", "sql", "window"}), 0);
    ASSERT_TRUE(good.ok()) << good.message();
    EXPECT_EQ(function_key(*good), function_key(FunctionInfo{"f", "s", "int4", "sql", "window"}));

    const std::vector<ColumnSpec> trigger_columns{{"trigger_name"}, {"table_name"}, {"event"}, {"timing"}};
    auto trigger = trigger_info_from_row(rows_of(trigger_columns, {"t", "tab", "UPDATE", "INSTEAD OF"}), 0);
    ASSERT_TRUE(trigger.ok()) << trigger.message();
    EXPECT_EQ(trigger_key(*trigger), trigger_key(TriggerInfo{"t", "tab", "UPDATE", "INSTEAD OF"}));

    struct Case {
        const char *label;
        Result<FunctionInfo> mapped;
    };
    // Each case breaks one thing: a NULL field, a column of the wrong type, a column left out. The
    // text "1" would be a fine name, so in the second case it is the column's declared type that
    // makes the mapping fail.
    const Case failing[] = {
        {"a NULL kind", function_info_from_row(rows_of(function_columns, {"f", "s", "int4", "sql", std::nullopt}), 0)},
        {"a name of another type",
         function_info_from_row(rows_of({{"name", int4_oid}, {"schema"}, {"return_type"}, {"language"}, {"kind"}},
                                        {"1", "s", "t", "l", "k"}),
                                0)},
        {"no language column",
         function_info_from_row(rows_of({{"name"}, {"schema"}, {"return_type"}, {"kind"}}, {"f", "s", "t", "k"}), 0)},
    };
    for (const auto &c : failing) {
        EXPECT_FALSE(c.mapped.ok()) << c.label;
    }
    // The trigger mapping is held to the same rule: a NULL table name fails the row instead of
    // turning into an empty string.
    EXPECT_FALSE(trigger_info_from_row(rows_of(trigger_columns, {"t", std::nullopt, "INSERT", "AFTER"}), 0).ok());
}

}  // namespace
}  // namespace morvex::db::pg_common
