/*
 * Opens, watches and closes one SQLite database, with the engine's work posted to the connection's
 * own worker. The jobs share a Handle by shared pointer, so it stays alive until the last of them
 * has run. Other threads reach the database only through interrupt, and the handle's mutex guards
 * the pointer against a close at the same moment.
 */
#include "db/sqlite/connection.hpp"

#include <sqlite3.h>

namespace morvex::db::sqlite {

// The callback holds this, so a Handle must stay at one address for its whole life.
Connection::Handle::Handle() : lock_wait(busy_timeout_ms, [this] { return stop_requested(); }) {}

void Connection::Handle::begin_call(std::shared_ptr<const std::atomic<bool>> stop) {
    call_stopped = std::move(stop);
    if (db != nullptr) lock_wait.install(db);
}

bool Connection::Handle::stop_requested() const noexcept {
    // Any one of three reasons is enough: the connection is closing, the current call was stopped,
    // or the watched token was cancelled. A missing flag or token counts as not stopped.
    return closing.load() || (call_stopped && call_stopped->load()) || (watched && watched->is_cancelled());
}

void Connection::Handle::interrupt() noexcept {
    // Held across the interrupt too: close cannot take the pointer and free the database between
    // the check and the call.
    std::lock_guard lock(mutex);
    if (db != nullptr) sqlite3_interrupt(db);
}

void Connection::Handle::close() noexcept {
    sqlite3 *released = nullptr;
    {
        // Once the pointer is cleared under the lock, interrupt finds null, and a second close
        // does nothing.
        std::lock_guard lock(mutex);
        released = db;
        db = nullptr;
    }
    // v2 defers the close until unfinalized statements are gone instead of failing.
    if (released != nullptr) sqlite3_close_v2(released);
}

namespace {

constexpr int progress_interval = 1000;  // engine instructions between two looks at the token

}  // namespace

Connection::Connection() : handle_(std::make_shared<Handle>()) {}

Connection::~Connection() {
    // Set before the interrupt, so that a lock wait asking stop_requested gives up as well; the
    // close is posted last, after running work was told to end.
    handle_->closing.store(true);
    handle_->interrupt();
    boost::asio::post(worker_, [handle = handle_] { handle->close(); });
    // join, not only ~thread_pool (which stops first): join also waits for a run_on still inside
    // its post to the worker, because that post holds work on it.
    worker_.join();
}

boost::asio::awaitable<Result<std::unique_ptr<Connection>>> Connection::open(OpenTarget target) {
    auto connection = std::make_unique<Connection>();
    auto handle = connection->handle_;
    auto opening = [handle, target = std::move(target)]() -> Result<void> {
        sqlite3 *db = nullptr;
        const int rc = sqlite3_open_v2(target.uri.c_str(), &db, target.flags,
                                       target.vfs.empty() ? nullptr : target.vfs.c_str());
        if (rc != SQLITE_OK) {
            // The engine usually hands back a handle even when opening fails. Its message must be
            // copied before the close frees it; without a handle only the code's general text is
            // left.
            std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close_v2(db);
            return make_error(std::move(message));
        }
        handle->lock_wait.install(db);
        std::lock_guard lock(handle->mutex);
        // Published only after the open succeeded and the lock wait is installed, so interrupt
        // never sees a half-opened database.
        handle->db = db;
        return runtime::ok();
    };
    auto nothing_to_interrupt = [] {};
    auto opened = co_await runtime::run_on(connection->worker_.get_executor(), std::move(opening),
                                           std::move(nothing_to_interrupt));
    if (!opened) co_return std::move(opened).error();
    co_return std::move(connection);
}

boost::asio::awaitable<Result<void>> Connection::watch(runtime::CancellationToken token) {
    auto install = [handle = handle_, token = std::move(token)]() mutable -> Result<void> {
        handle->watched = std::move(token);
        sqlite3_progress_handler(
            handle->db, progress_interval,
            [](void *context) -> int {
                const auto *watching = static_cast<const Handle *>(context);
                // A nonzero answer makes the engine abandon the running statement with
                // SQLITE_INTERRUPT.
                return watching->watched && watching->watched->is_cancelled() ? 1 : 0;
            },
            handle.get());
        return runtime::ok();
    };
    auto nothing_to_interrupt = [] {};
    co_return co_await runtime::run_on(worker_.get_executor(), std::move(install), std::move(nothing_to_interrupt));
}

boost::asio::awaitable<Result<void>> Connection::unwatch() {
    auto remove = [handle = handle_]() -> Result<void> {
        // The handler goes first, then the token it reads.
        sqlite3_progress_handler(handle->db, 0, nullptr, nullptr);
        handle->watched.reset();
        return runtime::ok();
    };
    auto nothing_to_interrupt = [] {};
    co_return co_await runtime::run_on(worker_.get_executor(), std::move(remove), std::move(nothing_to_interrupt));
}

}  // namespace morvex::db::sqlite
