// The black-box suite's HTTP client over Boost.Beast. Invariant: no operation runs without a deadline.
#include "http_client.hpp"

#include <chrono>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace morvex::test_host::blackbox {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr std::size_t read_room = std::size_t{64} * 1024;  // the most the parser asks for in one read

}  // namespace

Request ipc_request(const std::string &command, std::string body, const std::string &content_type) {
    Request request{http::verb::post, "/ipc/" + command, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, content_type);
    request.body() = std::move(body);
    request.prepare_payload();
    return request;
}

Request get_request(const std::string &target) {
    Request request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    return request;
}

HostConnection::HostConnection(asio::io_context &io, std::uint16_t port, std::chrono::seconds hang_guard)
    : stream_(io), hang_guard_(hang_guard) {
    stream_.connect(asio::ip::tcp::endpoint{asio::ip::address_v4::loopback(), port});
    // The parser reads only into the buffer's free room, at least 512 bytes: without room of its
    // own, a 20 MB answer would take 40,000 reads.
    buffer_.reserve(read_room);
}

asio::awaitable<Response> HostConnection::exchange(Request request) {
    stream_.expires_after(hang_guard_);
    co_await http::async_write(stream_, request, asio::use_awaitable);
    co_return co_await receive();
}

asio::awaitable<void> HostConnection::send_raw(std::string bytes) {
    stream_.expires_after(hang_guard_);
    co_await asio::async_write(stream_, asio::buffer(bytes), asio::use_awaitable);
}

asio::awaitable<Response> HostConnection::receive() {
    stream_.expires_after(hang_guard_);
    // No size limit: a query answer of 50,000 rows is far beyond the parser's default of 8 MB.
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    co_await http::async_read(stream_, buffer_, parser, asio::use_awaitable);
    co_return parser.release();
}

Response send_once(std::uint16_t port, Request request) {
    asio::io_context io;
    HostConnection connection{io, port};
    return run(io, connection.exchange(std::move(request)));
}

}  // namespace morvex::test_host::blackbox
