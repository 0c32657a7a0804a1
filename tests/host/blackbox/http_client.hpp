// A small HTTP client for the black-box suite: one keep-alive connection to the host on loopback,
// driven on the test's own io_context. Invariant: every network operation carries a deadline, which
// only turns a hang into a failure and never decides an outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace morvex::test_host::blackbox {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

Request ipc_request(const std::string &command, std::string body, const std::string &content_type = "application/json");
Request get_request(const std::string &target);

class HostConnection {
public:
    // `hang_guard`: how long one operation may take before it fails (a bench's large call takes long).
    HostConnection(boost::asio::io_context &io, std::uint16_t port,
                   std::chrono::seconds hang_guard = std::chrono::seconds(150));

    boost::asio::awaitable<Response> exchange(Request request);
    // For requests a well-behaved client would not send: raw bytes, then the response separately.
    boost::asio::awaitable<void> send_raw(std::string bytes);
    boost::asio::awaitable<Response> receive();

private:
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::chrono::seconds hang_guard_;
};

// Runs `work` on `io` to its end and answers its result (rethrowing what it threw).
template <class T>
T run(boost::asio::io_context &io, boost::asio::awaitable<T> work) {
    auto result = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
    io.restart();
    io.run();
    return result.get();
}

// One round trip on a fresh connection.
Response send_once(std::uint16_t port, Request request);

}  // namespace morvex::test_host::blackbox
