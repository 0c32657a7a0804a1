/*
 * Runs requests over a shared connection and replaces it on demand. query and prepare encode a
 * body and hand it to run, which gets a connection from usable_connection, sends the request and
 * decodes the answer. When the current connection is not usable, the first caller starts open_for
 * as a detached coroutine and later callers wait on the same Opening. open_for publishes the new
 * connection under the mutex, stores the outcome and then wakes them. query also remembers the
 * keyspace a USE has set, for the next opening.
 */
#include "db/cassandra/cql/session.hpp"

#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "db/cassandra/cql/handshake.hpp"
#include "db/cassandra/cql/wire/response.hpp"
#include "runtime/cancellation_token.hpp"

namespace morvex::db::cassandra::cql {

namespace asio = boost::asio;

// One opening of a connection, awaited by every caller that asked for a connection meanwhile.
struct CqlSession::Opening {
    runtime::CancellationToken done;  // cancelled once `outcome` is in
    std::optional<Result<std::shared_ptr<CqlConnection>>> outcome;
};

CqlSession::CqlSession(asio::any_io_executor executor, SessionOptions options, ContactPoint contact_point,
                       std::shared_ptr<CqlConnection> first)
    : executor_(std::move(executor)),
      options_(std::move(options)),
      contact_point_(std::move(contact_point)),
      current_(std::move(first)) {}

asio::awaitable<Result<std::shared_ptr<CqlSession>>> CqlSession::connect(SessionOptions options) {
    // Parsed before any network work, so a malformed text fails at once.
    auto contact_point = parse_contact_point(options.contact_point);
    if (!contact_point) co_return std::move(contact_point).error();
    auto first = co_await open_connection(*contact_point, options, std::nullopt);
    if (!first) co_return std::move(first).error();
    // The constructor is private, which rules out make_shared; the shared_ptr is still needed from
    // the start, because weak_from_this and shared_from_this depend on it.
    co_return std::shared_ptr<CqlSession>(new CqlSession(co_await asio::this_coro::executor, std::move(options),
                                                         std::move(contact_point).value(),
                                                         std::move(first->connection)));
}

// Static and given only a weak_ptr, so a running opening does not keep an abandoned session alive.
// The Opening is shared, so waiters get their outcome either way.
asio::awaitable<void> CqlSession::open_for(std::weak_ptr<CqlSession> session, std::shared_ptr<Opening> opening,
                                           ContactPoint contact_point, SessionOptions options,
                                           std::optional<std::string> keyspace) {
    // Kept because `keyspace` is moved away on the next line and the comparison below still needs
    // it.
    auto asked = keyspace;
    auto opened = co_await open_connection(std::move(contact_point), std::move(options), std::move(keyspace));
    if (auto alive = session.lock()) {
        std::lock_guard lock(alive->mutex_);
        if (opened) {
            alive->current_ = opened->connection;
            // Unless a USE meanwhile chose another keyspace, a refused one is forgotten.
            if (alive->keyspace_ == asked) alive->keyspace_ = opened->keyspace;
        }
        // Cleared under the same lock that sets `current_`, so no caller finds the opening gone
        // and its connection not yet there. After a failure the next caller starts a new opening.
        alive->opening_.reset();
    }
    // The outcome must be in before `done` is cancelled: the waiters read it without a lock as
    // soon as they wake.
    if (opened) opening->outcome = std::move(opened->connection);
    else opening->outcome = std::move(opened).error();
    opening->done.cancel();
}

asio::awaitable<Result<std::shared_ptr<CqlConnection>>> CqlSession::usable_connection() {
    std::shared_ptr<Opening> opening;
    {
        std::lock_guard lock(mutex_);
        if (current_ && current_->usable()) co_return current_;
        if (!opening_) {
            opening_ = std::make_shared<Opening>();
            // The coroutine gets its own copies of the contact point, options and keyspace, since
            // it may outlive the session.
            asio::co_spawn(executor_, open_for(weak_from_this(), opening_, contact_point_, options_, keyspace_),
                           asio::detached);
        }
        // This copy keeps the Opening alive for the waiter after open_for has cleared the member.
        opening = opening_;
    }
    // Cancelled per operation, the wait throws system_error(operation_aborted), as a request does.
    co_await opening->done.async_wait(asio::use_awaitable);
    // Copied, not moved, because other waiters may read the same outcome.
    co_return *opening->outcome;
}

asio::awaitable<Result<CqlResult>> CqlSession::run(Opcode opcode, Bytes body) {
    // Holds the session while the coroutine is suspended, as `options_` is read after the first
    // wait.
    auto self = shared_from_this();
    auto connection = co_await usable_connection();
    if (!connection) co_return std::move(connection).error();
    auto answer = co_await (*connection)->exchange(opcode, std::move(body), options_.request_timeout);
    // A failed request is not sent again; its error goes to the caller, who can judge whether a
    // write may have been applied.
    if (!answer) co_return std::move(answer).error();
    co_return read_result(std::move(answer).value());
}

asio::awaitable<Result<CqlResult>> CqlSession::query(Statement statement) {
    auto body = query_body(statement);
    if (!body) co_return std::move(body).error();
    auto result = co_await run(Opcode::Query, std::move(body).value());
    if (result) {
        // Only the server's own confirmation changes the remembered keyspace, so a USE that failed
        // leaves the earlier one in force.
        if (const auto *keyspace = std::get_if<SetKeyspaceResult>(&result->body())) {
            std::lock_guard lock(mutex_);
            keyspace_ = keyspace->keyspace;
        }
    }
    co_return result;
}

asio::awaitable<Result<PreparedResult>> CqlSession::prepare(std::string text) {
    auto body = prepare_body(text);
    if (!body) co_return std::move(body).error();
    auto result = co_await run(Opcode::Prepare, std::move(body).value());
    if (!result) co_return std::move(result).error();
    if (const auto *prepared = std::get_if<PreparedResult>(&result->body())) co_return *prepared;
    // The server did answer with a readable result, just not the kind that a PREPARE calls for.
    co_return malformed_response("the preparation was answered with a result of another kind");
}

}  // namespace morvex::db::cassandra::cql
