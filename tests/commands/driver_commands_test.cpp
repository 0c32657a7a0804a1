// Every command that is one driver operation: which operation it reaches, with which texts, and
// what it answers on success (lists as arrays, records as objects, null for no result).
#include <gtest/gtest.h>

#include <limits>

#include "commands/command_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::commands::testing {
namespace {

// One command with everything it should cause: the operation the fake driver records, the texts
// recorded with it, and the JSON answered on success, without the "ok: " tag that the test adds.
struct Case {
    const char *command;
    std::string payload;
    Op op;
    std::vector<std::string> args;
    std::string answer;
};

// `record` must already be JSON text; it is inserted as it stands, not quoted or escaped.
std::string with_request(const std::string &record) { return R"({"request":)" + record + "}"; }

// The fake driver's untouched replies are expected to equal default-constructed records, so the
// expected texts are written from such records instead of being spelled out, and follow the
// records when a field is added.
const std::string stats_json = records::to_json_text(records::TableStats{});
const std::string database_stats_json = records::to_json_text(records::DatabaseStats{});
const std::string query_stats_json = records::to_json_text(records::QueryStats{});

std::vector<Case> cases() {
    // Has no braces of its own, so each case adds them. These commands take connectionId at the
    // top level, while those with a request or changes object take connection_id inside it.
    const std::string table = R"("connectionId":"c1","database":"d","schema":"s","table":"t")";
    const std::string server = with_request(R"({"connection_id":"c1"})");
    // Empty args mean that no texts are recorded for the call, so for create_role and alter_role
    // only the operation is checked, not the role's fields. The two cancel_query cases show that a
    // pid travels as text, even "not a number", and that absent optional fields are recorded as
    // the word null. The extra field given to drop_role is ignored.
    return {
        {"list_databases", R"({"connectionId":"c1"})", Op::list_databases, {}, "[]"},
        {"list_schemas", R"({"connectionId":"c1","database":"d"})", Op::list_schemas, {"d"}, "[]"},
        {"list_tables", R"({"connectionId":"c1","database":"d","schema":"s"})", Op::list_tables, {"d", "s"}, "[]"},
        {"list_functions", R"({"connectionId":"c1","database":"d","schema":"s"})", Op::list_functions, {"d", "s"}, "[]"},
        {"list_columns", "{" + table + "}", Op::list_columns, {"d", "s", "t"}, "[]"},
        {"list_indexes", "{" + table + "}", Op::list_indexes, {"d", "s", "t"}, "[]"},
        {"list_foreign_keys", "{" + table + "}", Op::list_foreign_keys, {"d", "s", "t"}, "[]"},
        {"list_triggers", "{" + table + "}", Op::list_triggers, {"d", "s", "t"}, "[]"},
        {"get_table_stats", "{" + table + "}", Op::get_table_stats, {"d", "s", "t"}, stats_json},
        {"list_roles", R"({"connectionId":"c1"})", Op::list_roles, {}, "[]"},
        {"create_role",
         with_request(R"({"connection_id":"c1","name":"r","password":"pw","is_superuser":false,"can_login":true,)"
                      R"("can_create_db":false,"can_create_role":false,"connection_limit":-1,"valid_until":null})"),
         Op::create_role,
         {},
         "null"},
        {"drop_role",
         with_request(R"({"connection_id":"c1","name":"old role","extra":1})"),
         Op::drop_role,
         {"old role"},
         "null"},
        {"alter_role", with_request(R"({"connection_id":"c1","name":"r"})"), Op::alter_role, {}, "null"},
        {"apply_changes",
         R"({"changes":{"connection_id":"c1","database":"d","schema":"s","table":"t","updates":[],"inserts":[],"deletes":[]}})",
         Op::apply_changes,
         {"d", "s", "t"},
         "null"},
        {"get_ddl",
         with_request(R"({"connection_id":"c1","database":"d","schema":"s","object_name":"v","object_type":"VIEW"})"),
         Op::get_ddl,
         {"d", "s", "v", "VIEW"},
         R"("")"},
        {"create_table",
         with_request(R"({"connection_id":"c1","database":"d","schema":"s","table_name":"t","columns":[]})"),
         Op::create_table,
         {"d", "s", "t"},
         "null"},
        {"alter_table",
         with_request(R"({"connection_id":"c1","database":"d","schema":"s","table_name":"t","operations":[]})"),
         Op::alter_table,
         {"d", "s", "t"},
         "null"},
        {"drop_object",
         with_request(R"({"connection_id":"c1","database":"d","schema":"","object_name":"t","object_type":"TABLE"})"),
         Op::drop_object,
         {"d", "", "t", "TABLE"},
         "null"},
        {"truncate_table",
         with_request(R"({"connection_id":"c1","database":"d","schema":"s","table_name":"t"})"),
         Op::truncate_table,
         {"d", "s", "t"},
         "null"},
        {"import_data",
         with_request(R"({"connection_id":"c1","database":"d","schema":"s","table":"t","columns":["a"],"rows":[]})"),
         Op::import_data,
         {"d", "s", "t"},
         "0"},
        {"get_server_activity", server, Op::get_server_activity, {}, "[]"},
        {"get_database_stats", server, Op::get_database_stats, {}, database_stats_json},
        {"get_locks", server, Op::get_locks, {}, "[]"},
        {"get_server_config", server, Op::get_server_config, {}, "[]"},
        {"get_query_stats", server, Op::get_query_stats, {}, query_stats_json},
        {"cancel_query",
         with_request(R"({"connection_id":"c1","pid":"not a number"})"),
         Op::cancel_query,
         {"not a number", "null", "null"},
         "null"},
        {"cancel_query",
         with_request(R"({"connection_id":"c1","pid":"7","query_start":"2026-12-25 00:04:46.1+00","query_id":"x"})"),
         Op::cancel_query,
         {"7", "2026-12-25 00:04:46.1+00", "x"},
         "null"},
    };
}

class DriverCommandsTest : public CommandTest {
protected:
    // Opens the connection that every payload in cases() names. Opening it records no driver call,
    // which the unknown-connection test relies on when it expects an empty list.
    void SetUp() override { connect("c1"); }
};

TEST_F(DriverCommandsTest, EachCommandCallsItsOneOperationAndAnswersItsResult) {
    for (const auto &c : cases()) {
        SCOPED_TRACE(c.command);
        // The probe gathers calls across the whole loop, so each case is measured by how much the
        // list grows.
        const auto before = probe_->calls().size();
        EXPECT_EQ(text(call(c.command, c.payload)), "ok: " + c.answer);
        const auto calls = probe_->calls();
        // Asserted, not expected: with no call recorded, back() below would be undefined on an
        // empty list.
        ASSERT_EQ(calls.size(), before + 1) << "exactly one driver call";
        EXPECT_EQ(calls.back().op, c.op);
        EXPECT_EQ(calls.back().args, c.args);
    }
}

TEST_F(DriverCommandsTest, EachCommandAnswersTheDriversFailureTextUnchanged) {
    // The hook makes each driver call fail. The quotes in its message show that error texts are
    // passed on as they are, whereas a successful string would be escaped as JSON.
    probe_->set_hook([](const db::testing::Call &) -> boost::asio::awaitable<Result<void>> {
        co_return make_error("server said: \"no\"");
    });
    for (const auto &c : cases()) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(text(call(c.command, c.payload)), R"(error: server said: "no")");
    }
}

TEST_F(DriverCommandsTest, EachCommandAnswersAnUnknownConnectionWithoutCallingADriver) {
    // Taken by value because the payload is edited below.
    for (auto c : cases()) {
        SCOPED_TRACE(c.command);
        // Both spellings are tried, as a payload holds just one of them; the other is not found
        // and leaves the text alone.
        for (const std::string key : {R"("connectionId":"c1")", R"("connection_id":"c1")"}) {
            if (auto at = c.payload.find(key); at != std::string::npos) {
                // Cuts the four characters "c1", quotes included, off the end of the key and puts
                // "x" there: "connection_id":"c1" becomes "connection_id":"x".
                c.payload.replace(at, key.size(), key.substr(0, key.size() - 4) + "\"x\"");
            }
        }
        EXPECT_EQ(text(call(c.command, c.payload)), "error: Connection 'x' not found");
    }
    // Checked once after the loop, so a driver call made by any of the cases would show.
    EXPECT_TRUE(probe_->calls().empty());
}

TEST_F(DriverCommandsTest, ResultsAreWrittenAsTheirJson) {
    probe_->edit_replies([](db::testing::Replies &replies) {
        // Holds quotes, a newline and a tab, the characters JSON must escape, so the answer below
        // differs from the reply.
        replies.get_ddl = db::testing::always<std::string>(std::string("CREATE VIEW \"v\" AS\n\tSELECT 1"));
        // The largest uint64, 18446744073709551615, is past the int64 range and past what a double
        // holds exactly, so it comes out right only if it is written as an unsigned integer.
        replies.import_data = db::testing::always<std::uint64_t>(
            std::uint64_t{std::numeric_limits<std::uint64_t>::max()});
    });
    EXPECT_EQ(text(call("get_ddl", with_request(R"({"connection_id":"c1","database":"d","schema":"s",)"
                                                R"("object_name":"v","object_type":"VIEW"})"))),
              R"(ok: "CREATE VIEW \"v\" AS\n\tSELECT 1")");
    EXPECT_EQ(text(call("import_data", with_request(R"({"connection_id":"c1","database":"d","schema":"s",)"
                                                    R"("table":"t","columns":[],"rows":[]})"))),
              "ok: 18446744073709551615");
}

TEST_F(DriverCommandsTest, ReferencedByKeepsTheInterfacesEmptyDefault) {
    // This command has no row in cases(), so only its answer is checked, not a recorded operation.
    EXPECT_EQ(text(call("list_referenced_by", R"({"connectionId":"c1","database":"d","schema":"s","table":"t"})")),
              "ok: []");
}

}  // namespace
}  // namespace morvex::commands::testing
