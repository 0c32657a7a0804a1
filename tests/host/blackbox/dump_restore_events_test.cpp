// A database copy run through the host: its "dump-restore-log" events reach the page's event stream
// one frame per line, in order, while the answer comes over the bridge. Real pg_dump and pg_restore
// against the PostgreSQL test server.
// Invariant: the event stream is open (its header read) before the copy starts, so no line is missed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_process.hpp"
#include "http_client.hpp"
#include "support/test_servers.hpp"

namespace morvex::test_host::blackbox {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// A plain socket reading the host's event stream on a thread of its own until closed.
class EventStreamReader {
public:
    // Reads the response header on the constructing thread and only then hands the socket to the
    // reader thread, so one thread at a time receives. A failed connect or send records a test
    // failure and returns with no thread started; log_lines() then finds nothing.
    explicit EventStreamReader(std::uint16_t port) {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The 60 seconds apply to each recv, not to the whole stream: a silence that long makes
        // read_some() return false, and reading ends for good.
        const timeval hang_guard{60, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &hang_guard, sizeof hang_guard);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot reach the host's event stream";
            return;
        }
        const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a connection closed by the host into a failed send instead of a
        // SIGPIPE that would end the test process.
        if (::send(socket_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            ADD_FAILURE() << "cannot ask for the event stream";
        }
        // The whole buffer is searched each time because the blank line may be split between two
        // reads. Bytes that arrive behind the header stay in received_ and count as the first
        // frames.
        while (received_.find("\r\n\r\n") == std::string::npos && read_some()) {
        }
        reader_ = std::thread([this] {
            while (read_some()) {
            }
        });
    }
    // Shutting the socket down wakes a blocked recv, without which the join could wait for the
    // timeout. The descriptor is closed only after the join, so the thread never reads from a
    // closed or reused number.
    ~EventStreamReader() {
        ::shutdown(socket_, SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        ::close(socket_);
    }

    // The payloads of the "dump-restore-log" frames received so far, in order.
    std::vector<std::string> log_lines() {
        // Each call scans the buffer from its start, so the answer is the full list so far, not
        // what is new since the last call.
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        // "data: " is 6 characters long: for "data: {}\n\n" found at 0, end is 8 and the text
        // parsed is the 2 characters from 6, "{}".
        for (std::size_t at = 0; (at = received_.find("data: ", at)) != std::string::npos;) {
            const auto end = received_.find("\n\n", at);
            // The last frame has not fully arrived; a later call finds it complete.
            if (end == std::string::npos) break;
            // Parsing without exceptions gives a discarded value for malformed text, which is no
            // object and is skipped below.
            const auto frame = json::parse(received_.substr(at + 6, end - at - 6), nullptr, false);
            if (frame.is_object() && frame.value("event", "") == "dump-restore-log" && frame["payload"].is_string()) {
                lines.push_back(frame["payload"].get<std::string>());
            }
            at = end;
        }
        return lines;
    }

private:
    bool read_some() {
        char buffer[4096];
        // Received before taking the lock, so log_lines() is not held up while the stream is
        // silent.
        const auto got = ::recv(socket_, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int socket_ = -1;
    std::mutex mutex_;
    // Guarded by mutex_ once the reader thread runs.
    std::string received_;
    std::thread reader_;
};

TEST(DumpRestoreEvents, TheCopysLogReachesTheEventStreamLineByLine) {
    MORVEX_REQUIRE_PG_SERVER();
    const auto server = *morvex::testing::pg_server();
    HostProcess host;
    // Successful bodies are JSON text, hence the quotes in the expected answers; any other status
    // is marked with "error: ", which the setup checks search for.
    const auto answer = [&](const std::string &command, const json &arguments) {
        const auto response = send_once(host.port(), ipc_request(command, arguments.dump()));
        return response.result() == http::status::ok ? response.body() : "error: " + response.body();
    };
    const json config{
        {"id", "pg"},          {"name", "pg"},        {"db_type", "postgres"},       {"host", server.host},
        {"port", server.port}, {"user", server.user}, {"password", server.password}, {"database", server.database},
        {"color", ""},         {"ssl", false}};
    ASSERT_EQ(answer("connect", {{"config", config}}), "\"pg\"");
    const auto sql = [&](const std::string &database, const std::string &text) {
        return answer("execute_query", {{"request", {{"connection_id", "pg"}, {"database", database}, {"sql", text}}}});
    };
    // The process id keeps runs that share a server from using each other's databases.
    const auto source = "morvex_events_source_" + std::to_string(::getpid());
    const auto target = "morvex_events_target_" + std::to_string(::getpid());
    for (const auto &name : {source, target}) {
        ASSERT_EQ(sql(server.database, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)").find("error"),
                  std::string::npos);
        ASSERT_EQ(sql(server.database, "CREATE DATABASE " + name).find("error"), std::string::npos);
    }
    ASSERT_EQ(sql(source, "CREATE TABLE copied(id int); INSERT INTO copied VALUES (1)").find("error"),
              std::string::npos);

    // Declared after the host, so it is destroyed first and its thread has ended before the host
    // goes away.
    EventStreamReader events(host.port());
    EXPECT_EQ(answer("dump_and_restore", {{"request",
                                           {{"source_connection_id", "pg"},
                                            {"source_database", source},
                                            {"target_connection_id", "pg"},
                                            {"target_database", target}}}}),
              "\"Successfully dumped '" + source + "' and restored to '" + target + "'\"");
    std::vector<std::string> lines;
    // The answer and the events travel on separate connections, so the last line may come after
    // the answer. 600 waits of 100 ms give it about a minute.
    for (int attempt = 0; attempt < 600; ++attempt) {  // bounded wait for the last frame to arrive
        lines = events.log_lines();
        if (!lines.empty() && lines.back() == "Restore complete (transactional).") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Starting pg_dump from " + server.host + " / " + source + "…");
    const auto dumped = std::find(lines.begin(), lines.end(), "Dump complete. Starting pg_restore (transactional)…");
    // Must hold before the searches below, which use this line as the border between dump and
    // restore output.
    ASSERT_NE(dumped, lines.end());
    EXPECT_TRUE(std::any_of(lines.begin(), dumped, [](const auto &line) { return line.starts_with("pg_dump: "); }));
    EXPECT_TRUE(std::any_of(dumped, lines.end(), [](const auto &line) { return line.starts_with("pg_restore: "); }));
    EXPECT_EQ(lines.back(), "Restore complete (transactional).");
}

}  // namespace
}  // namespace morvex::test_host::blackbox
