// Bridging the dispatcher's responder, called from any runtime thread, to the HTTP connection's
// coroutine. Invariant: the connection's completion handler is invoked once and only via a post to
// its own executor, so a responder called inside invoke_handler cannot resume the caller re-entrantly.
#include "command_call.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morvex::test_host {

namespace asio = boost::asio;
using boost::beast::http::status;

namespace {

Reply reply_to(app::Answer answer) {
    if (!answer) return text_reply(status::bad_request, std::move(answer).error().message);
    return Reply{status::ok, json_type, std::move(answer).value()};
}

// Shared by every copy of the responder, since std::function copies what it holds.
template <class Handler>
class PendingReply {
public:
    explicit PendingReply(Handler handler) : handler_(std::move(handler)) {}

    void complete(Reply reply) {
        // A second answer would break the dispatcher's promise; resuming a finished wait is worse.
        if (completed_.test_and_set()) return;
        auto executor = asio::get_associated_executor(handler_);
        asio::post(executor, [handler = std::move(handler_), reply = std::move(reply)]() mutable {
            std::move(handler)(std::move(reply));
        });
    }

private:
    Handler handler_;
    std::atomic_flag completed_;
};

}  // namespace

Reply text_reply(status code, std::string text) { return Reply{code, text_type, std::move(text)}; }

asio::awaitable<Reply> call_command(app::Dispatcher &dispatcher, std::string name, records::CommandPayload payload) {
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Reply)>(
        [&dispatcher, &name, &payload](auto handler) {
            auto pending = std::make_shared<PendingReply<decltype(handler)>>(std::move(handler));
            app::Responder respond = [pending](app::Answer answer) { pending->complete(reply_to(std::move(answer))); };
            if (!dispatcher.invoke_handler(app::CommandCall{name, std::move(payload), std::move(respond)}))
                pending->complete(text_reply(status::not_found, app::command_not_found(name)));
        },
        asio::use_awaitable);
}

}  // namespace morvex::test_host
