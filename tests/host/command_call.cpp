// Bridging the dispatcher's reply, delivered from any runtime thread, to the HTTP connection's
// coroutine. Invariant: the connection's completion handler is invoked only via a post to its own
// executor, so a reply delivered inside invoke_handler cannot resume the caller re-entrantly.
#include "command_call.hpp"

#include <memory>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morvex::test_host {

namespace asio = boost::asio;

asio::awaitable<dispatch::BridgeReply> call_command(dispatch::Dispatcher &dispatcher, std::string name,
                                                    records::CommandPayload payload) {
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(dispatch::BridgeReply)>(
        [&dispatcher, &name, &payload](auto handler) {
            // call_over_bridge delivers once; the handler is moved out on that one delivery.
            auto waiting = std::make_shared<decltype(handler)>(std::move(handler));
            dispatch::call_over_bridge(dispatcher, std::move(name), std::move(payload),
                                       [waiting](dispatch::BridgeReply reply) {
                                           auto executor = asio::get_associated_executor(*waiting);
                                           asio::post(executor, [waiting, reply = std::move(reply)]() mutable {
                                               std::move (*waiting)(std::move(reply));
                                           });
                                       });
        },
        asio::use_awaitable);
}

}  // namespace morvex::test_host
