// The tunnel's opening (checks, listener, connect and host-key check within one limit,
// authentication within another), after which the session goes to the tunnel's own thread.
// Invariant: nothing is left behind by a failed or abandoned opening, and releasing the handle
// stops the listener at once.
#include "db/ssh_tunnel/ssh_tunnel.hpp"

#include <sys/socket.h>

#include <optional>

#include <boost/asio/connect.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "db/ssh_tunnel/base64.hpp"
#include "db/ssh_tunnel/host_keys.hpp"
#include "db/ssh_tunnel/tunnel_thread.hpp"
#include "runtime/within_limit.hpp"
#include "util/log.hpp"

namespace morvex::db {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Empty, or Unicode white space only (text that is not UTF-8 counts as something).
bool blank(std::string_view text) {
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        UChar32 code_point = 0;
        U8_NEXT(text.data(), offset, length, code_point);
        if (code_point < 0 || !u_isUWhiteSpace(code_point)) return false;
    }
    return true;
}

long long whole_seconds(std::chrono::steady_clock::duration limit) {
    return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

struct KeyFree {
    void operator()(ssh_key key) const noexcept { ssh_key_free(key); }
};

// On the session's strand, after the key exchange. libssh 0.10 exports the wire blob only as
// Base64.
int read_server_key(ssh_session session, SshPublicKey &key) {
    ssh_key raw_key = nullptr;
    if (ssh_get_server_publickey(session, &raw_key) != SSH_OK) return SSH_ERROR;
    std::unique_ptr<ssh_key_struct, KeyFree> server_key(raw_key);
    char *raw_text = nullptr;
    if (ssh_pki_export_pubkey_base64(server_key.get(), &raw_text) != SSH_OK) return SSH_ERROR;
    std::unique_ptr<char, decltype(&ssh_string_free_char)> text(raw_text, &ssh_string_free_char);
    auto blob = decode_base64(text.get());
    if (!blob) return SSH_ERROR;
    key.type_name = ssh_key_type_to_char(ssh_key_type(server_key.get()));
    key.blob = std::move(*blob);
    return SSH_OK;
}

// Name look-up, TCP connect, identification, key exchange and the host-key check. Its error text
// is never shown: the opening replaces it with its own.
Task<std::shared_ptr<SshSession>> connect_session(const records::ConnectionConfig &config,
                                                  const HostKeyVerifier &verifier) {
    // The resolver reads the name only up to a NUL: the server reached would not be the host the
    // key is recorded for.
    if (config.ssh_host.find('\0') != std::string::npos) co_return make_error("the host name holds a NUL character");
    auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    boost::system::error_code error;
    const auto addresses = co_await resolver.async_resolve(config.ssh_host, std::to_string(config.ssh_port),
                                                           tcp::resolver::numeric_service,
                                                           asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return make_error(error.message());
    tcp::socket socket(executor);
    co_await asio::async_connect(socket, addresses, asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return make_error(error.message());

    auto created = SshSession::create(std::move(socket), config.ssh_user);
    if (!created) co_return std::move(created).error();
    auto session = std::move(created).value();
    // libssh has no host-key hook inside the key exchange: the key is judged right after it,
    // before anything of the user's is sent.
    if (co_await session->connect() != SSH_OK) {
        co_return make_error(session->error_text());
    }
    SshPublicKey server_key;
    if (co_await session->call([&] { return read_server_key(session->handle(), server_key); }) != SSH_OK) {
        co_return make_error(session->error_text());
    }
    if (!co_await verifier.check_server_key(std::move(server_key))) co_return make_error("host key refused");
    co_return session;
}

}  // namespace

struct SshTunnel::Running {
    std::shared_ptr<TunnelListener> listener;

    ~Running() {
        if (listener) listener->stop();
    }
};

SshTunnel::SshTunnel(std::unique_ptr<Running> running, std::uint16_t local_port)
    : running_(std::move(running)), local_port_(local_port) {}
SshTunnel::SshTunnel(SshTunnel &&) noexcept = default;
SshTunnel &SshTunnel::operator=(SshTunnel &&) noexcept = default;
SshTunnel::~SshTunnel() = default;

Task<SshTunnel> SshTunnel::open(const records::ConnectionConfig &config, SshTunnelLimits limits) {
    if (blank(config.ssh_host)) co_return make_error("SSH host is empty");
    if (blank(config.ssh_user)) co_return make_error("SSH username is empty");

    tcp::acceptor acceptor(co_await asio::this_coro::executor);
    boost::system::error_code error;
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    acceptor.open(loopback.protocol(), error);
    if (!error) acceptor.bind(loopback, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (!error) acceptor.non_blocking(true, error);
    if (error) co_return make_error("Failed to bind local SSH forward listener");
    const auto bound = acceptor.local_endpoint(error);
    if (error) co_return make_error(error.message());
    const std::uint16_t local_port = bound.port();
    auto listener = std::make_shared<TunnelListener>(acceptor.release(error));
    if (error) co_return make_error(error.message());

    auto known_hosts = known_hosts_path();
    if (!known_hosts) co_return std::move(known_hosts).error();
    const HostKeyVerifier verifier(std::move(known_hosts).value(), config.ssh_host, config.ssh_port);
    const auto mismatch_slot = verifier.slot();

    auto connected = co_await runtime::within_limit(limits.connect, connect_session(config, verifier));
    if (!connected) {
        co_return make_error(fmt::format("SSH connect to {}:{} timed out after {}s (TCP connect + key exchange). "
                                         "Check the SSH host, port and any firewall in between.",
                                         config.ssh_host, config.ssh_port, whole_seconds(limits.connect)));
    }
    if (!*connected) {
        if (auto mismatch = mismatch_slot->take()) co_return mismatch->to_error();
        co_return make_error(fmt::format("SSH connect to {}:{} failed", config.ssh_host, config.ssh_port));
    }
    auto session = std::move(*connected).value();

    // The conversation's own limit comes a moment after ours, so ours is always the one that ends it.
    auto authenticated = co_await runtime::within_limit(
        limits.authenticate, authenticate_session(*session, config, limits.authenticate + 1s));
    if (!authenticated) {
        co_return make_error(fmt::format("SSH authentication to {}:{} as '{}' timed out after {}s", config.ssh_host,
                                         config.ssh_port, config.ssh_user, whole_seconds(limits.authenticate)));
    }
    if (!*authenticated) co_return std::move(*authenticated).error();

    co_await session->hand_over();
    auto started = start_tunnel_thread(std::move(session), listener, RelayTarget{config.host, config.port},
                                       limits.keepalive, local_port);
    if (!started) co_return std::move(started).error();
    auto running = std::make_unique<Running>();
    running->listener = std::move(listener);
    co_return SshTunnel(std::move(running), local_port);
}

}  // namespace morvex::db
