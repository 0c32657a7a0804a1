// The handler frame as every driver command sees it: arguments read in order with the first
// failure answered, the connection looked up only after all arguments were read, texts passed on
// unchanged, and the operation's outcome answered as JSON or as its message.
#include <gtest/gtest.h>

#include "commands/command_fixture.hpp"
#include "records/command_args.hpp"

namespace morvex::commands::testing {
namespace {

// The outer argument error around a reader's text, as the records module forms it.
std::string argument_error(std::string_view command, std::string_view key, const std::string &detail) {
    // The detail is appended verbatim after the colon. For `missing("list_tables",
    // "connectionId")` the result is "error: invalid args `connectionId` for command
    // `list_tables`: command list_tables missing required key connectionId".
    return "error: invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + detail;
}
std::string missing(std::string_view command, std::string_view key) {
    return argument_error(command, key,
                          "command " + std::string(command) + " missing required key " + std::string(key));
}
// What the text reader says of a JSON value that is not a string.
std::string not_text(std::string_view json) {
    // The argument must be valid JSON, because the parse result is dereferenced unchecked. Taking
    // the wording from the decoder itself keeps these tests about the frame, not about the
    // reader's phrasing. A value that does decode as text yields a marker no answer contains, so a
    // wrongly chosen case fails its comparison.
    auto value = records::decode<std::string>(*records::parse_json_text(json));
    return value.ok() ? "(read as text)" : value.message();
}

class FrameTest : public CommandTest {
protected:
    void SetUp() override { connect("c1"); }
};

TEST_F(FrameTest, ArgumentErrorsNameTheFirstBadArgumentInReadingOrder) {
    struct Case {
        const char *label;
        const char *command;
        const char *payload;
        std::string expected;
    };
    // Rows with several bad arguments fix the reading order. For `list_tables` it is connectionId,
    // database, schema, so a bad schema goes unmentioned while database is bad too. The "nowhere"
    // row names an unknown connection yet expects the missing database, which shows that the
    // lookup has not run by then.
    const Case cases[] = {
        {"connectionId absent", "list_databases", R"({})", missing("list_databases", "connectionId")},
        {"connectionId a number", "list_databases", R"({"connectionId":5})",
         argument_error("list_databases", "connectionId", not_text("5"))},
        {"connectionId null", "list_databases", R"({"connectionId":null})",
         argument_error("list_databases", "connectionId", not_text("null"))},
        {"snake_case key is not the argument", "list_databases", R"({"connection_id":"c1"})",
         missing("list_databases", "connectionId")},
        {"both bad: the first wins", "list_tables", R"({"connectionId":1,"database":null})",
         argument_error("list_tables", "connectionId", not_text("1"))},
        {"second bad, third bad too", "list_tables", R"({"connectionId":"c1","database":null,"schema":2})",
         argument_error("list_tables", "database", not_text("null"))},
        {"last of four missing", "list_columns", R"({"connectionId":"c1","database":"d","schema":"s"})",
         missing("list_columns", "table")},
        {"arguments before the lookup", "list_schemas", R"({"connectionId":"nowhere"})",
         missing("list_schemas", "database")},
        {"record under the wrong key", "apply_changes", R"({"request":{}})", missing("apply_changes", "changes")},
        {"record missing", "get_locks", R"({"connectionId":"c1"})", missing("get_locks", "request")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(text(call(c.command, c.payload)), c.expected);
    }
    // The probe gathers calls across the whole loop, so this one check covers every row.
    // Connecting in SetUp leaves no entry in the list.
    EXPECT_TRUE(probe_->calls().empty()) << "an argument error must stop the call before any work";
}

TEST_F(FrameTest, BytesPayloadIsRefusedForTheFirstNamedArgument) {
    // A bytes payload has no keys to look up, so reading stops at connectionId, the first argument
    // `list_tables` asks for.
    const auto answer = call("list_tables", records::CommandPayload{std::vector<std::uint8_t>{1, 2, 3}});
    EXPECT_EQ(text(answer), argument_error("list_tables", "connectionId",
                                           "command list_tables expected a value for key connectionId but the "
                                           "IPC call used a bytes payload"));
}

TEST_F(FrameTest, UnknownConnectionIsAnsweredByTheLookup) {
    EXPECT_EQ(text(call("list_databases", R"({"connectionId":"nope"})")), "error: Connection 'nope' not found");
    // The record's own connection_id decides; a top-level connectionId beside it is ignored.
    EXPECT_EQ(
        text(call(
            "truncate_table",
            R"({"connectionId":"c1","request":{"connection_id":"gone","database":"d","schema":"s","table_name":"t"}})")),
        "error: Connection 'gone' not found");
    EXPECT_TRUE(probe_->calls().empty());
}

TEST_F(FrameTest, ExtraKeysAreIgnoredAndTextsPassUnchanged) {
    // The empty database and the padded schema would expose any trimming or emptiness check on the
    // way to the driver.
    EXPECT_EQ(text(call("list_tables", R"({"connectionId":"c1","database":"","schema":" s ","extra":[1,2]})")),
              "ok: []");
    const auto calls = probe_->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, Op::list_tables);
    // The recorded arguments leave out the connection id, which is used up by the lookup.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"", " s "}));
}

TEST_F(FrameTest, OutcomesAreAnsweredAsJsonNullOrTheDriversOwnMessage) {
    // Three kinds of outcome are prepared: a value, a failure of an operation that returns a
    // value, and a failure of one that returns nothing. `truncate_table` keeps its default reply
    // and stands for success without a value.
    probe_->edit_replies([](db::testing::Replies &replies) {
        replies.list_databases = db::testing::always<std::vector<records::DatabaseInfo>>(
            std::vector<records::DatabaseInfo>{{"alpha"}, {"beta"}});
        replies.list_schemas = db::testing::always_fail<std::vector<records::SchemaInfo>>("permission denied");
        replies.drop_object = db::testing::always_fail<void>("object is in use");
    });
    EXPECT_EQ(text(call("list_databases", R"({"connectionId":"c1"})")), R"(ok: [{"name":"alpha"},{"name":"beta"}])");
    EXPECT_EQ(text(call("list_schemas", R"({"connectionId":"c1","database":"d"})")), "error: permission denied");
    // A successful operation without a result is still answered, as JSON null.
    EXPECT_EQ(text(call("truncate_table",
                        R"({"request":{"connection_id":"c1","database":"d","schema":"s","table_name":"t"}})")),
              "ok: null");
    EXPECT_EQ(
        text(call(
            "drop_object",
            R"({"request":{"connection_id":"c1","database":"d","schema":"s","object_name":"o","object_type":"TABLE"}})")),
        "error: object is in use");
}

}  // namespace
}  // namespace morvex::commands::testing
