/*
 * Opens a TCP connection and takes it through the CQL start-up, all under one time limit that
 * open_connection sets around ready_connection. The steps run strictly in order, each awaiting its
 * answer: name look-up, connect, OPTIONS, STARTUP, then authentication if the server asks for it,
 * then USE if a keyspace is given. The first failure ends the opening with its own error, except
 * that a refused USE merely leaves the result without a keyspace.
 */
#include "db/cassandra/cql/handshake.hpp"

#include <chrono>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "db/cassandra/cql/connection_errors.hpp"
#include "db/cassandra/cql/wire/body_reader.hpp"
#include "db/cassandra/cql/wire/requests.hpp"
#include "db/cassandra/cql/wire/response.hpp"
#include "runtime/within_limit.hpp"
#include "util/sql/quoting.hpp"

namespace morvex::db::cassandra::cql {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Each exchange of the opening has a bound of its own past the opening's, so that a silent server is
// always answered by the opening's limit (a connect time-out), never by whichever timer ran first.
std::chrono::steady_clock::duration exchange_limit(const SessionOptions &options) {
    // With the default limit of 5 s an exchange may take 6 s, so the limit around the whole
    // opening runs out first.
    return options.connect_timeout + std::chrono::seconds(1);
}

// The message of an answer whose opcode is one of `accepted`; an ERROR is the server's text.
Result<ByteView> message_of(const ResponseFrame &frame, std::initializer_list<Opcode> accepted) {
    auto message = response_message(frame.header, frame.body);
    if (!message) return message;
    for (const Opcode opcode : accepted)
        if (frame.header.opcode == opcode) return message;
    // Reached by an answer that is valid in itself but out of place, such as SUPPORTED in reply to
    // STARTUP.
    return unexpected_response(frame.header.opcode);
}

// Makes a single round: the user and password go out in one AUTH_RESPONSE, whichever authenticator
// the server named. That name is read from the challenge only to appear in the error texts.
asio::awaitable<Result<void>> authenticate(CqlConnection &connection, ByteView challenge,
                                           const SessionOptions &options) {
    BodyReader reader(challenge);
    auto authenticator = reader.read_string();
    if (!authenticator) co_return malformed_response(authenticator.message());
    // Checked before anything is sent, so that a missing user name is reported as such and not as
    // a failed login.
    if (!options.credentials) {
        co_return make_error(
            fmt::format("The Cassandra server at {} requires authentication ({}), but no user name was given",
                        connection.contact_point(), *authenticator));
    }
    auto token = auth_response_body(options.credentials->user, options.credentials->password);
    if (!token) co_return std::move(token).error();
    auto answer = co_await connection.exchange(Opcode::AuthResponse, std::move(token).value(), exchange_limit(options));
    if (!answer) co_return std::move(answer).error();
    // AUTH_CHALLENGE is let through here so that it gets the specific refusal below instead of the
    // general one for an unexpected opcode.
    auto message = message_of(*answer, {Opcode::AuthSuccess, Opcode::AuthChallenge});
    if (!message) co_return std::move(message).error();
    if (answer->header.opcode == Opcode::AuthChallenge) {
        co_return make_error(fmt::format("The Cassandra server at {} asked a further authentication question ({}), "
                                         "which password authentication cannot answer",
                                         connection.contact_point(), *authenticator));
    }
    co_return runtime::ok();
}

// Whether the server took the keyspace; a failure is the connection's, not the server's refusal.
asio::awaitable<Result<bool>> use_keyspace(CqlConnection &connection, const std::string &keyspace,
                                           const SessionOptions &options) {
    Statement use;
    // The quotes keep the case of the name, which CQL would otherwise fold to lower case; a quote
    // inside is doubled, so my"ks is sent as "my""ks".
    use.text = "USE " + util::sql::enclose_doubling(keyspace, "\"", '"');
    auto body = query_body(use);
    if (!body) co_return std::move(body).error();
    auto answer = co_await connection.exchange(Opcode::Query, std::move(body).value(), exchange_limit(options));
    if (!answer) co_return std::move(answer).error();
    // Every failure to read a result counts as a refusal and becomes false; the error's text is
    // dropped, and the connection stays in use without the keyspace.
    co_return static_cast<bool>(read_result(std::move(answer).value()));
}

asio::awaitable<Result<OpenedConnection>> ready_connection(const ContactPoint &contact_point,
                                                           const SessionOptions &options,
                                                           const std::optional<std::string> &keyspace) {
    auto executor = co_await asio::this_coro::executor;
    boost::system::error_code error;
    tcp::resolver resolver(executor);
    // With numeric_service the port is taken as a number and never looked up as a service name.
    const auto addresses = co_await resolver.async_resolve(contact_point.host, std::to_string(contact_point.port),
                                                           tcp::resolver::numeric_service,
                                                           asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return could_not_resolve(contact_point.host, error.message());
    tcp::socket socket(executor);
    // Tries the resolved addresses in turn until one accepts; the error is set only when none did.
    co_await asio::async_connect(socket, addresses, asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return could_not_connect(contact_point.text, error.message());
    // The connection takes over the socket. An early return below gives back only an error, so a
    // half-opened connection never reaches the caller.
    auto connection = std::make_shared<CqlConnection>(std::move(socket), contact_point.text);

    auto supported = co_await connection->exchange(Opcode::Options, {}, exchange_limit(options));
    if (!supported) co_return std::move(supported).error();
    // Only the kind of the answer matters here; the options the server lists are not used.
    if (auto message = message_of(*supported, {Opcode::Supported}); !message) co_return std::move(message).error();

    auto started = co_await connection->exchange(Opcode::Startup, startup_body(), exchange_limit(options));
    if (!started) co_return std::move(started).error();
    auto message = message_of(*started, {Opcode::Ready, Opcode::Authenticate});
    if (!message) co_return std::move(message).error();
    if (started->header.opcode == Opcode::Authenticate) {
        // The challenge is a view, so `started` has to stay in place until authenticate is done.
        auto authenticated = co_await authenticate(*connection, *message, options);
        if (!authenticated) co_return std::move(authenticated).error();
    }
    OpenedConnection opened{connection, std::nullopt};
    if (keyspace) {
        auto used = co_await use_keyspace(*connection, *keyspace, options);
        // A failed exchange ends the opening, whereas a mere refusal arrives as false and leaves
        // `opened.keyspace` empty.
        if (!used) co_return std::move(used).error();
        if (*used) opened.keyspace = keyspace;
    }
    co_return opened;
}

}  // namespace

asio::awaitable<Result<OpenedConnection>> open_connection(ContactPoint contact_point, SessionOptions options,
                                                          std::optional<std::string> keyspace) {
    auto opened = co_await runtime::within_limit(options.connect_timeout,
                                                 ready_connection(contact_point, options, keyspace));
    // There are two layers here: an empty optional means that the limit ran out, while a failure
    // within the limit is inside the Result and passes on unchanged.
    if (!opened) co_return connect_timed_out(contact_point.text, options.connect_timeout);
    co_return std::move(*opened);
}

}  // namespace morvex::db::cassandra::cql
