#include "db/pg_common/session_stop.hpp"

#include <array>
#include <string>
#include <utility>

#include "runtime/detached_work.hpp"
#include "runtime/spawn_blocking.hpp"

namespace morvex::db::pg_common {

boost::asio::awaitable<void> send_cancel_request(CancelKey key) {
    if (!key) co_return;
    // Reaching the server may block for as long as the network lets it: the caller is free to
    // stop waiting, and the call goes on with its own share of the key.
    auto cancelling = [key] {
        std::array<char, 256> ignored_error{};
        (void)PQcancel(key.get(), ignored_error.data(), static_cast<int>(ignored_error.size()));
    };
    auto sending = runtime::abandonable(runtime::spawn_blocking(std::move(cancelling)));
    (void)co_await std::move(sending);
}

boost::asio::awaitable<bool> terminate_backend(ConnectParams params, std::int32_t pid) {
    auto opening = Connection::connect(std::move(params));
    auto connection = co_await std::move(opening);
    if (!connection) co_return false;
    // Its boolean is false (with a warning) only when no such backend runs any more: an answer of
    // either value means the session commits nothing more.
    auto terminating = (*connection)->query("SELECT pg_terminate_backend($1)", {std::to_string(pid)});
    auto answered = co_await std::move(terminating);
    co_return answered.ok();
}

}  // namespace morvex::db::pg_common
