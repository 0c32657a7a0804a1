#include "db/mysql_common/session.hpp"

#include <sys/socket.h>

#include <boost/asio/post.hpp>

namespace morvex::db::mysql_common {

Session::Session() : state_(std::make_shared<State>()) {}

Session::~Session() {
    if (state_->busy.load()) state_->abandon();
    boost::asio::post(worker_, [state = state_] { state->close(); });
    // join also waits for a run_on still inside its post to the worker (it holds work on it).
    worker_.join();
}

bool Session::in_transaction() const noexcept { return (state_->status.load() & SERVER_STATUS_IN_TRANS) != 0; }

void Session::State::note_status() noexcept {
    if (!connection) return;
    status.store(connection->server_status());
    if (connection->socket_descriptor() >= 0) return;
    // The client lost the server and closed its socket: the session is of no more use, and the
    // socket's number may soon belong to someone else, so it is never shut down from here.
    broken.store(true);
    std::lock_guard lock(mutex);
    socket = -1;
}

void cut_off_socket(int socket) noexcept {
    const linger abortive{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::shutdown(socket, SHUT_RDWR);
}

void Session::State::abandon() noexcept {
    broken.store(true);
    std::lock_guard lock(mutex);
    if (socket >= 0) cut_off_socket(socket);
}

void Session::State::close() noexcept {
    {
        std::lock_guard lock(mutex);
        socket = -1;
    }
    connection.reset();
}

boost::asio::awaitable<Result<std::unique_ptr<Session>>> Session::open(ConnectParams params) {
    auto session = std::make_unique<Session>();
    auto state = session->state_;
    auto opening = [state, params = std::move(params)]() -> Result<void> {
        auto opened = Connection::open(params);
        if (!opened) return std::move(opened).error();
        state->connection.emplace(std::move(opened).value());
        state->note_status();
        std::lock_guard lock(state->mutex);
        state->socket = state->connection->socket_descriptor();
        return runtime::ok();
    };
    // Connecting is bounded by the client's own time-out; there is no socket to shut down yet.
    auto nothing_to_interrupt = [] {};
    auto opened = co_await runtime::run_on(session->worker_.get_executor(), std::move(opening),
                                           std::move(nothing_to_interrupt));
    if (!opened) co_return std::move(opened).error();
    co_return std::move(session);
}

}  // namespace morvex::db::mysql_common
