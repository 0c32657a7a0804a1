// Server-sent events of the test host; see event_stream.hpp.
// Invariant: each frame is one "data:" line holding { "event", "payload" } as single-line JSON.
#include "event_stream.hpp"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

namespace morvex::test_host {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);
// Events a stream holds while its connection is slow; a test that outruns this has a fault of its own.
constexpr std::size_t stream_capacity = 4096;

std::string event_frame(const std::string &name, const std::string &payload_json) {
    auto payload = nlohmann::json::parse(payload_json, nullptr, false);
    // The emitter hands JSON text; anything else still reaches the page, as a string.
    if (payload.is_discarded()) payload = payload_json;
    const nlohmann::json event{{"event", name}, {"payload", std::move(payload)}};
    return "data: " + event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

}  // namespace

void EventHub::publish(const std::string &name, const std::string &payload_json) {
    const auto frame = event_frame(name, payload_json);
    std::lock_guard lock(mutex_);
    for (const auto &stream : streams_) stream->try_send(boost::system::error_code{}, frame);
}

std::shared_ptr<EventHub::Stream> EventHub::open(const asio::any_io_executor &executor) {
    auto stream = std::make_shared<Stream>(executor, stream_capacity);
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
    return stream;
}

void EventHub::close(const std::shared_ptr<Stream> &stream) {
    std::lock_guard lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

asio::awaitable<void> serve_event_stream(boost::beast::tcp_stream &connection, const Request &request, EventHub &hub) {
    const auto stream = hub.open(connection.get_executor());
    struct Closing {
        EventHub &hub;
        const std::shared_ptr<EventHub::Stream> &stream;
        ~Closing() { hub.close(stream); }
    } closing{hub, stream};

    // No length and no chunking: the body runs until the connection closes.
    http::response<http::empty_body> header{http::status::ok, request.version()};
    header.set(http::field::content_type, "text/event-stream");
    header.set(http::field::cache_control, "no-store");
    header.keep_alive(false);
    http::response_serializer<http::empty_body> serializer{header};
    auto [header_error, header_bytes] = co_await http::async_write_header(connection, serializer, no_throw);
    if (header_error) co_return;
    for (;;) {
        auto [receive_error, frame] = co_await stream->async_receive(no_throw);
        if (receive_error) co_return;
        auto [write_error, written] = co_await asio::async_write(connection, asio::buffer(frame), no_throw);
        if (write_error) co_return;
    }
}

}  // namespace morvex::test_host
