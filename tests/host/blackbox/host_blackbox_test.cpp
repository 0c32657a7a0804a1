// Drives the built test host over HTTP as the browser tests will: status codes, content types and
// answer texts of the command bridge, keep-alive, concurrent connections, size cap and shutdown.
// Invariant: nothing here links the program; every check goes through a real socket to a child process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "host_process.hpp"
#include "http_client.hpp"

namespace morvex::test_host::blackbox {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// Successful JSON answers are compared with this exactly, so an added charset parameter would fail
// the comparison.
constexpr const char *json_type = "application/json";
// The bridge's body cap: the JSON of the largest CSV import (six times 100 MiB) and a 16 MiB margin.
constexpr std::size_t body_cap = std::size_t{616} * 1024 * 1024;
// Refusals and errors come back as plain text; the whole header value is compared, charset
// included.
constexpr const char *text_type = "text/plain; charset=utf-8";
// Pinned word for word, because several tests use it to tell "the payload held no such key" from
// other refusals of the same command.
const std::string missing_connection_id =
    "invalid args `connectionId` for command `list_databases`: command list_databases missing required key connectionId";

// Beast answers an empty string for an absent field, so a response without the header fails the
// comparison instead of throwing.
std::string content_type(const Response &response) { return std::string(response[http::field::content_type]); }

// GoogleTest builds a new fixture for each test, so each one gets a host process of its own. A
// test may therefore stop its host or leave a connection half used without touching the next test.
class HostBlackbox : public ::testing::Test {
protected:
    // Opens a fresh connection for each call. Tests about the connection itself use HostConnection
    // directly.
    Response call(const std::string &command, std::string body, const std::string &type = json_type) {
        return send_once(host_.port(), ipc_request(command, std::move(body), type));
    }

    HostProcess host_;
};

TEST_F(HostBlackbox, UnknownCommandIsNotFound) {
    const auto response = call("nonexistent", "{}");
    EXPECT_EQ(response.result(), http::status::not_found);
    EXPECT_EQ(content_type(response), text_type);
    EXPECT_EQ(response.body(), "Command nonexistent not found");
}

TEST_F(HostBlackbox, CommandNameIsPercentDecodedBeforeMatching) {
    // The page sends the name as one encoded path segment, as the window's bridge receives it.
    EXPECT_EQ(call("get%5Fapp%5fresource_usage", "").result(), http::status::ok);
    // A valid escape is decoded: "%20" becomes a trailing blank, hence the two blanks before "not
    // found". "%zz" and "%2" are not complete escapes and stay as they were sent. The capital L
    // shows that matching respects case.
    const struct {
        const char *sent;
        const char *answered;
    } cases[] = {
        {"list_tables%20", "Command list_tables  not found"},
        {"List_tables", "Command List_tables not found"},
        {"list%zz", "Command list%zz not found"},
        {"list%2", "Command list%2 not found"},
    };
    // The sent name is added to each message, since a failing check would not otherwise tell which
    // case it belongs to.
    for (const auto &each : cases) {
        const auto response = call(each.sent, "{}");
        EXPECT_EQ(response.result(), http::status::not_found) << each.sent;
        EXPECT_EQ(response.body(), each.answered) << each.sent;
    }
}

TEST_F(HostBlackbox, MissingArgumentIsBadRequestWithItsText) {
    const auto response = call("list_databases", "{}");
    EXPECT_EQ(response.result(), http::status::bad_request);
    EXPECT_EQ(content_type(response), text_type);
    EXPECT_EQ(response.body(), missing_connection_id);
}

// An empty body is not a JSON parse error. It answers exactly as "{}" does when a key is missing,
// and a command that needs no arguments runs normally.
TEST_F(HostBlackbox, EmptyBodyIsANullPayload) {
    EXPECT_EQ(call("list_databases", "").body(), missing_connection_id);
    EXPECT_EQ(call("get_app_resource_usage", "").result(), http::status::ok);
}

TEST_F(HostBlackbox, ResourceUsageIsAJsonObjectPassedThroughVerbatim) {
    const auto response = call("get_app_resource_usage", "");
    // Stops here on a refusal, because parsing its plain text as JSON would throw and hide the
    // real answer.
    ASSERT_EQ(response.result(), http::status::ok) << response.body();
    EXPECT_EQ(content_type(response), json_type);
    // Checked on the raw text, since parsing would lose the key order and spacing that a verbatim
    // answer must keep.
    EXPECT_TRUE(response.body().starts_with(R"({"memory_mb":)")) << response.body();
    const auto usage = nlohmann::json::parse(response.body());
    ASSERT_TRUE(usage.is_object());
    // `contains` has to come first: reading a missing key from a const json object is undefined
    // behaviour.
    ASSERT_TRUE(usage.contains("memory_mb") && usage["memory_mb"].is_number()) << response.body();
    ASSERT_TRUE(usage.contains("cpu_percent") && usage["cpu_percent"].is_number()) << response.body();
    EXPECT_GT(usage["memory_mb"].get<double>(), 0.0);
    // Zero is a valid processor reading for an idle host, while resident memory must be above
    // zero.
    EXPECT_GE(usage["cpu_percent"].get<double>(), 0.0);
}

TEST_F(HostBlackbox, OctetStreamBodyIsARawBytesPayload) {
    EXPECT_EQ(call("get_app_resource_usage", "PK\x03\x04", "application/octet-stream").result(), http::status::ok);
    // The same bytes as JSON text would be refused as a payload; as raw bytes the command reads them.
    const auto refused = call("list_databases", "PK\x03\x04", "Application/Octet-Stream; charset=binary");
    // The type was sent in mixed case and with a parameter, and must still select the raw path.
    // Read as JSON, the bytes would give the "Invalid command payload" answer instead.
    EXPECT_EQ(refused.result(), http::status::bad_request);
    EXPECT_TRUE(refused.body().starts_with("invalid args `connectionId` for command `list_databases`: "))
        << refused.body();
    // The same text as for a missing key would mean the bytes had been dropped and treated as an
    // empty payload.
    EXPECT_NE(refused.body(), missing_connection_id);
}

TEST_F(HostBlackbox, ConnectWithoutADriverFailsWithAMessage) {
    const auto response = call("connect", R"({"config": {"id": "c1", "name": "local", "db_type": "mssql",
        "host": "127.0.0.1", "port": 1, "user": "", "password": "", "database": "", "color": "", "ssl": false}})");
    EXPECT_EQ(response.result(), http::status::bad_request);
    EXPECT_EQ(content_type(response), text_type);
    // The wording is left open here; only its presence and its origin are checked.
    EXPECT_FALSE(response.body().empty());
    // Refused by the connection itself, not by reading the arguments.
    EXPECT_FALSE(response.body().starts_with("invalid args")) << response.body();
}

TEST_F(HostBlackbox, InvalidJsonIsRefusedWithoutQuotingIt) {
    const std::string prefix = "Invalid command payload: ";
    // The object is never closed, so parsing fails after the password value has already been read.
    // That is the point where a parser message could repeat it.
    const auto response = call("list_databases", R"({"password": "hunter2")");
    EXPECT_EQ(response.result(), http::status::bad_request);
    EXPECT_EQ(content_type(response), text_type);
    EXPECT_TRUE(response.body().starts_with(prefix)) << response.body();
    // Something must follow the prefix, so the caller still learns a reason although the input is
    // not quoted.
    EXPECT_GT(response.body().size(), prefix.size());
    EXPECT_EQ(response.body().find("hunter2"), std::string::npos) << response.body();
}

TEST_F(HostBlackbox, KeepAliveConnectionServesSeveralRequests) {
    asio::io_context io;
    HostConnection connection{io, host_.port()};
    // Each run() finishes one full exchange before the next request is written. The two refusals
    // come first on purpose: the last call can succeed only if neither of them closed the
    // connection.
    const auto unknown = run(io, connection.exchange(ipc_request("nonexistent", "")));
    const auto invalid = run(io, connection.exchange(ipc_request("list_databases", "{")));
    const auto usage = run(io, connection.exchange(ipc_request("get_app_resource_usage", "")));
    EXPECT_EQ(unknown.result(), http::status::not_found);
    EXPECT_TRUE(unknown.keep_alive());
    EXPECT_EQ(invalid.result(), http::status::bad_request);
    EXPECT_TRUE(invalid.keep_alive());
    EXPECT_EQ(usage.result(), http::status::ok);
}

TEST_F(HostBlackbox, TwoConcurrentRequestsAreEachAnsweredOnTheirOwnConnection) {
    asio::io_context io;
    HostConnection first{io, host_.port()};
    HostConnection second{io, host_.port()};
    // co_spawn only queues the coroutines; both make progress inside the single io.run() below.
    // Calling get() before that run would block forever, as no other thread drives `io`.
    auto usage = asio::co_spawn(io, first.exchange(ipc_request("get_app_resource_usage", "")), asio::use_future);
    auto refused = asio::co_spawn(io, second.exchange(ipc_request("list_databases", "{}")), asio::use_future);
    io.run();
    EXPECT_EQ(usage.get().result(), http::status::ok);
    EXPECT_EQ(refused.get().body(), missing_connection_id);
}

TEST_F(HostBlackbox, IncompleteRequestDoesNotHoldUpOtherConnections) {
    asio::io_context io;
    HostConnection stalled{io, host_.port()};
    HostConnection other{io, host_.port()};
    // The headers are complete and announce two body bytes, but only "{" is sent, so the host is
    // left waiting for one more.
    run(io, stalled.send_raw("POST /ipc/list_databases HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{"));
    EXPECT_EQ(run(io, other.exchange(ipc_request("nonexistent", ""))).result(), http::status::not_found);
    // The missing byte completes "{}". The usual answer then shows that the waiting connection was
    // kept and its first byte not lost.
    run(io, stalled.send_raw("}"));
    EXPECT_EQ(run(io, stalled.receive()).body(), missing_connection_id);
}

TEST_F(HostBlackbox, BodyOverTheCapIsRefusedBeforeItArrives) {
    asio::io_context io;
    HostConnection connection{io, host_.port()};
    // Announces 645,922,817 bytes, one more than the cap, and sends none of them. An answer can
    // therefore come only from the header.
    run(io, connection.send_raw("POST /ipc/get_app_resource_usage HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/octet-stream\r\nContent-Length: " +
                                std::to_string(body_cap + 1) + "\r\n\r\n"));
    const auto response = run(io, connection.receive());
    EXPECT_EQ(response.result(), http::status::payload_too_large);
    // The connection cannot be reused: body bytes the client might still send would be read as the
    // start of its next request.
    EXPECT_FALSE(response.keep_alive());
}

TEST_F(HostBlackbox, BodyAtTheCapIsServed) {
    // Exactly 645,922,816 bytes, so the limit is inclusive. The body is moved from call() through
    // to the write, which keeps the client at one copy. Sent as raw bytes, the zeros are not
    // parsed as JSON.
    const auto response = call("get_app_resource_usage", std::string(body_cap, '\0'), "application/octet-stream");
    EXPECT_EQ(response.result(), http::status::ok);
}

TEST_F(HostBlackbox, HealthProbeAndRefusalsOfOtherRequests) {
    const auto health = send_once(host_.port(), get_request("/health"));
    EXPECT_EQ(health.result(), http::status::ok);
    EXPECT_EQ(health.body(), "ok");

    const auto wrong_method = send_once(host_.port(), get_request("/ipc/get_app_resource_usage"));
    EXPECT_EQ(wrong_method.result(), http::status::method_not_allowed);
    // HTTP requires a 405 answer to name the allowed methods in this field.
    EXPECT_EQ(wrong_method[http::field::allow], "POST");

    EXPECT_EQ(send_once(host_.port(), get_request("/no-such-file.js")).result(), http::status::not_found);
    // An empty command name posts to "/ipc/" itself.
    EXPECT_EQ(send_once(host_.port(), ipc_request("", "")).result(), http::status::not_found);
}

TEST_F(HostBlackbox, ServesTheInterfaceUnderItsPolicy) {
    const auto page = send_once(host_.port(), get_request("/"));
    EXPECT_EQ(page.result(), http::status::ok);
    EXPECT_EQ(page[http::field::content_type], "text/html; charset=utf-8");
    EXPECT_NE(page.body().find("<div id=\"root\">"), std::string::npos);
    const std::string policy{page["Content-Security-Policy"]};
    // Only the start of the hash is matched, so the hashed script may change without changing this
    // test.
    EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos) << policy;
}

TEST_F(HostBlackbox, StopsCleanlyOnTerminate) {
    ASSERT_EQ(call("get_app_resource_usage", "").result(), http::status::ok);
    // A host that ignored SIGTERM would be killed by stop() and fail the WIFEXITED check. The
    // destructor's later stop() finds nothing left to do.
    const int status = host_.stop();
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// These bodies each hold two possible mistakes, or one that could be reported in several ways; the
// answer must name the first in reading order. In `[[7]]` the pair lacks its second element, yet
// the complaint is about the 7 in the name's place.
TEST_F(HostBlackbox, EnumKeyAndPairNameAreJudgedFirst) {
    const std::string kinds =
        "one of `postgres`, `mysql`, `sqlite`, `mariadb`, `cockroachdb`, `tidb`, `cassandra`, `mssql`";
    const struct {
        const char *command;
        const char *body;
        // A std::string rather than a pointer, because the first answer is joined with `kinds` at
        // run time.
        std::string answer;
    } cases[] = {
        {"connect", R"({"config": {"id": "c1", "name": "n", "db_type": {"Postgres": 1}, "host": "h", "port": 1,
            "user": "", "password": "", "database": "", "color": "", "ssl": false}})",
         "invalid args `config` for command `connect`: unknown variant `Postgres`, expected " + kinds},
        {"fetch_rows", R"({"request": {"connection_id": "c1", "database": "", "schema": "", "table": "t",
            "offset": 0, "limit": 10, "sort": [{"column": "id", "direction": {"up": 1}}], "filter": null}})",
         "invalid args `request` for command `fetch_rows`: unknown variant `up`, expected `asc` or `desc`"},
        {"apply_changes", R"({"changes": {"connection_id": "c1", "database": "", "schema": "", "table": "t",
            "updates": [], "inserts": [], "deletes": [{"primary_key_values": [[7]]}]}})",
         "invalid args `changes` for command `apply_changes`: invalid type: integer `7`, expected a string"},
    };
    for (const auto &each : cases) {
        const auto response = call(each.command, each.body);
        EXPECT_EQ(response.result(), http::status::bad_request) << each.command;
        EXPECT_EQ(content_type(response), text_type) << each.command;
        EXPECT_EQ(response.body(), each.answer) << each.command;
    }
}

}  // namespace
}  // namespace morvex::test_host::blackbox
