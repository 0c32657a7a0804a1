// The connection commands through their table entries: argument errors, answers, and failure texts
// with the configuration's passwords hidden; redact_passwords on its own.
#include "commands/connection.hpp"

#include "db/db_test_support.hpp"
#include "db/ssh_tunnel/host_keys.hpp"
#include "records/json_text.hpp"

namespace morvex::commands {
namespace {

using namespace db::testing;
using runtime::block_on;

// Calls the connection command handlers by name from a table, with a JSON payload, and checks the
// text they answer. The fixture ties the handlers to a PoolManager over a FakeConnector, whose
// open hook decides by host name whether an open fails and with what message. Those messages carry
// the password on purpose, so the answers show what is hidden on the way out. The first test calls
// redact_passwords directly, with a configuration that holds the passwords under test.
records::ConnectionConfig with_passwords(std::string password, std::string ssh_password = "") {
    auto config = config_for("c1");
    config.password = std::move(password);
    config.ssh_password = std::move(ssh_password);
    return config;
}

// The length limit counts Unicode scalars, not bytes: two accented letters take four bytes and
// stay, while three scalars go. A password is also sought in its percent-encoded form, so p:w/d is
// hidden as p%3Aw%2Fd too.
TEST(RedactPasswords, HidesPasswordsOfThreeOrMoreScalarsAndTheirUrlForm) {
    struct Case {
        const char *label;
        std::string password;
        std::string ssh_password;
        std::string message;
        std::string expected;
    };
    // The cases that stay fix where a match may begin and end. For aaa, the text aaa-aaa,aaa is
    // hidden three times, since signs border the matches, but aaaaa holds it inside a longer word.
    // For cassandra, a dot with more name after it keeps the word, while the full stop at the end
    // of the sentence does not. A password made of signs has no such limit and goes even between
    // letters.
    const Case cases[] = {
        {"plain", "hunter2", "", "auth failed for hunter2 and hunter2", "auth failed for **** and ****"},
        {"encoded too", "p:w/d", "", "url postgres://u:p%3Aw%2Fd@h failed (p:w/d)",
         "url postgres://u:****@h failed (****)"},
        {"two characters stay", "ab", "", "ab is visible", "ab is visible"},
        {"three characters go", "abc", "", "abc is hidden", "**** is hidden"},
        {"two scalars of four bytes stay", "\xC3\xA9\xC3\xA9", "", "\xC3\xA9\xC3\xA9 stays", "\xC3\xA9\xC3\xA9 stays"},
        {"three scalars go, with their encoding", "\xC3\xA9t\xC3\xA9", "", "\xC3\xA9t\xC3\xA9 %C3%A9t%C3%A9",
         "**** ****"},
        {"no overlaps, from the start", "aaa", "", "aaa-aaa,aaa", "****-****,****"},
        // Inside a longer word or a dotted name it is that word's part, not the password.
        {"part of a word stays", "aaa", "", "aaaaa baaa aaab", "aaaaa baaa aaab"},
        {"part of a dotted name stays", "cassandra", "",
         "requires authentication (org.apache.cassandra.auth.PasswordAuthenticator) as cassandra.",
         "requires authentication (org.apache.cassandra.auth.PasswordAuthenticator) as ****."},
        {"a password of signs hides between letters", "!#!", "", "a!#!b", "a****b"},
        {"joined by underscores it hides", "s3cret", "", "database \"main_1_s3cret\" does not exist",
         "database \"main_1_****\" does not exist"},
        {"empty ssh password changes nothing", "", "", "ssh_host_key_mismatch:{\"host\":\"h\"}",
         "ssh_host_key_mismatch:{\"host\":\"h\"}"},
        {"ssh password after the password", "secret", "tunnel!pw", "ssh tunnel!pw / tunnel%21pw / secret",
         "ssh **** / **** / ****"},
        {"unreserved characters are not encoded", "a-b.c_d~e", "", "a-b.c_d~e", "****"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(redact_passwords(c.message, with_passwords(c.password, c.ssh_password)), c.expected);
    }
}

class ConnectionCommands : public ::testing::Test {
protected:
    ConnectionCommands() {
        register_connection_commands(table_);
        // The host is passed by value, so the coroutine has its own copy and does not depend on
        // how long the configuration lives.
        connector_.set_open_hook([](const records::ConnectionConfig &config) { return refuse_bad_hosts(config.host); });
        state_.pool = std::make_shared<db::PoolManager>(connector_.factory());
        state_.cancels = db::CancelRegistry::create();
    }

    // Fails an open whose host is "bad", echoing the password as a careless client might; one whose
    // host is "changed-key" as a tunnel does whose server presents a new key, under a host name
    // that happens to contain the password.
    static boost::asio::awaitable<Result<void>> refuse_bad_hosts(std::string host) {
        // Echoes the password of config_json in both forms, plain and percent-encoded, so one
        // failure checks both replacements.
        if (host == "bad") co_return make_error("login failed: password 's3cret:pw' (s3cret%3Apw) rejected");
        if (host == "changed-key") co_return changed_key().to_error();
        co_return Result<void>{};
    }

    static db::SshHostKeyMismatch changed_key() {
        return {"s3cret:pw.example", 22, "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU",
                "/home/u/.morvex/known_hosts"};
    }

    dispatch::Answer call(const std::string &name, const std::string &json) {
        // value() needs text that parses, so callers must pass valid JSON. The payload, context
        // and handler are locals, and block_on keeps them alive until the handler has answered.
        const records::CommandPayload payload{records::parse_json_text(json).value()};
        const dispatch::CommandContext context{name, payload, state_};
        auto handler = table_.at(name);
        return block_on(runtime_, handler(context));
    }

    runtime::testing::HangGuard hang_guard_;
    runtime::Runtime runtime_{{.worker_threads = 4, .blocking_threads = 4}};
    FakeConnector connector_;
    dispatch::AppState state_;
    dispatch::CommandTable table_;
};

TEST_F(ConnectionCommands, ArgumentsThatCannotBeReadAreRefusedBeforeTheBody) {
    struct Case {
        const char *command;
        const char *payload;
        const char *prefix;
    };
    const Case cases[] = {
        {"connect", "{}", "invalid args `config` for command `connect`: "},
        {"connect", R"({"config": 5})", "invalid args `config` for command `connect`: "},
        {"test_connection", R"({"connectionId": "c1"})", "invalid args `config` for command `test_connection`: "},
        {"disconnect", "{}", "invalid args `connectionId` for command `disconnect`: "},
        {"disconnect", R"({"connectionId": 7})", "invalid args `connectionId` for command `disconnect`: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        const auto answer = call(c.command, c.payload);
        ASSERT_FALSE(answer.ok());
        // rfind from position 0 is a starts-with test; what follows the prefix is left open.
        EXPECT_EQ(answer.message().rfind(c.prefix, 0), 0u) << answer.message();
    }
    EXPECT_EQ(connector_.attempts(), 0u);
}

// Splices id and host in unescaped, so neither may hold quotes or backslashes.
std::string config_json(const std::string &id, const std::string &host) {
    return R"({"config": {"id": ")" + id + R"(", "name": "n", "db_type": "postgres", "host": ")" + host +
           R"(", "port": 5432, "user": "alice", "password": "s3cret:pw", "database": "app", "color": "",
           "ssl": false}})";
}

TEST_F(ConnectionCommands, ConnectAnswersTheIdAndDisconnectNull) {
    // Answers are JSON text, which is why the id comes back inside quotes.
    EXPECT_EQ(call("connect", config_json("c1", "good")).value(), "\"c1\"");
    EXPECT_TRUE(block_on(runtime_, state_.pool->get_driver("c1")).ok());
    EXPECT_EQ(call("disconnect", R"({"connectionId": "c1"})").value(), "null");
    EXPECT_FALSE(block_on(runtime_, state_.pool->get_driver("c1")).ok());
    EXPECT_EQ(call("disconnect", R"({"connectionId": "never"})").value(), "null");
}

TEST_F(ConnectionCommands, FailuresAnswerWithPasswordsHidden) {
    // Connects c1 first so that the refused attempt has an earlier connection to replace.
    ASSERT_TRUE(call("connect", config_json("c1", "good")).ok());
    const auto refused = call("connect", config_json("c1", "bad"));
    EXPECT_EQ(refused.message(), "login failed: password '****' (****) rejected");
    EXPECT_FALSE(block_on(runtime_, state_.pool->get_driver("c1")).ok()) << "the old connection is gone too";
    EXPECT_EQ(call("test_connection", config_json("t", "bad")).message(),
              "login failed: password '****' (****) rejected");
}

TEST_F(ConnectionCommands, AChangedHostKeyIsAnsweredWithItsTextUnchanged) {
    // The expected text is taken from the same mismatch value, whose host contains the password,
    // so any replacement inside it would show.
    EXPECT_EQ(call("connect", config_json("c1", "changed-key")).message(), changed_key().message());
    EXPECT_EQ(call("test_connection", config_json("t", "changed-key")).message(), changed_key().message());
}

TEST_F(ConnectionCommands, TestConnectionAnswersTheProbeAndStoresNothing) {
    EXPECT_EQ(call("test_connection", config_json("t", "good")).value(), "true");
    EXPECT_FALSE(block_on(runtime_, state_.pool->get_driver("t")).ok());
    // ASSERT, since the next line reads the first element. One open in all means the test used a
    // single connection, and its driver was destroyed afterwards.
    ASSERT_EQ(connector_.opened().size(), 1u);
    EXPECT_TRUE(connector_.opened()[0].probe->destroyed());
}

}  // namespace
}  // namespace morvex::commands
