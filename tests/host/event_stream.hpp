// Backend events to the page as server-sent events: the host's emitter publishes to every open
// stream, each stream writes its events in the order they were published. Invariant: a stream is
// registered before its response header is sent, so once the page sees the stream open, no later
// event is missed; an event published while no stream is open is dropped, as in the window.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "routes.hpp"

namespace morvex::test_host {

class EventHub {
public:
    using Stream = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

    // Any thread: the event `name` with its JSON payload text, to every open stream.
    void publish(const std::string &name, const std::string &payload_json);

    std::shared_ptr<Stream> open(const boost::asio::any_io_executor &executor);
    void close(const std::shared_ptr<Stream> &stream);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Stream>> streams_;
};

// Answers `request` with an event stream and writes events until the client goes away.
boost::asio::awaitable<void> serve_event_stream(boost::beast::tcp_stream &connection, const Request &request,
                                                EventHub &hub);

}  // namespace morvex::test_host
