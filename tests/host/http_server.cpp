// Accept loop and per-connection request loop of the test host. Invariant: a connection has at most
// one operation outstanding at a time, so its coroutine needs no strand on the multi-threaded runtime.
#include "http_server.hpp"

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "dispatch/bridge_protocol.hpp"
#include "event_stream.hpp"
#include "platform/accept_pause.hpp"
#include "routes.hpp"

namespace morvex::test_host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<HostServices> services) {
    beast::tcp_stream stream{std::move(socket)};
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(dispatch::max_bridge_body_bytes);  // larger: 413, then the connection closes
        auto [read_error, read_bytes] = co_await http::async_read(stream, buffer, parser, no_throw);
        if (read_error == http::error::body_limit) {
            auto refusal = body_too_large();
            co_await http::async_write(stream, refusal, no_throw);
            break;
        }
        if (read_error) break;  // end of stream included: the client is done with this connection
        if (is_event_stream_request(parser.get())) {
            co_await serve_event_stream(stream, parser.get(), services->events);
            break;
        }
        auto response = co_await respond_to(parser.get(), *services);
        auto [write_error, written_bytes] = co_await http::async_write(stream, response, no_throw);
        if (write_error || !response.keep_alive()) break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<HostServices> services) {
    platform::AcceptPause pause;
    asio::steady_timer resume{acceptor.get_executor()};
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(no_throw);
        if (error == asio::error::operation_aborted) co_return;
        // Any other failure concerns one would-be connection, and the listener itself stays usable,
        // but that connection still waits in the queue (at the open-files limit, until a descriptor
        // is closed): accepting again at once would fail at once.
        if (error) {
            pause.failed(platform::AcceptPause::Clock::now());
            resume.expires_at(pause.resume_at());
            co_await resume.async_wait(no_throw);
            continue;
        }
        pause.succeeded();
        asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), services), asio::detached);
    }
}

}  // namespace

tcp::endpoint start_http_server(const asio::any_io_executor &executor, std::uint16_t port,
                                std::shared_ptr<HostServices> services) {
    tcp::acceptor acceptor{executor, tcp::endpoint{asio::ip::address_v4::loopback(), port}};
    auto bound = acceptor.local_endpoint();
    asio::co_spawn(executor, accept_loop(std::move(acceptor), std::move(services)), asio::detached);
    return bound;
}

}  // namespace morvex::test_host
