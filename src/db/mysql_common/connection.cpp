#include "db/mysql_common/connection.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "db/client_errors.hpp"
#include "db/mysql_common/errors.hpp"
#include "db/mysql_common/session_settings.hpp"

namespace morvex::db::mysql_common {
namespace {

// The authentication methods the client may answer with: every one that sends no clear-text
// password (mysql_clear_password and dialog would, before the REQUIRED cipher check can run).
constexpr const char *allowed_authentication =
    "mysql_native_password,caching_sha2_password,sha256_password,client_ed25519";

// mysql_init initialises the library on first use, which is not safe from two threads at once.
void initialise_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

Result<void> set_option(MYSQL &handle, mysql_option option, const void *value) {
    if (mysql_optionsv(&handle, option, value) != 0) return client_error(handle);
    return {};
}

Result<void> set_tls_options(MYSQL &handle, const ConnectParams &params) {
    // Verification is set explicitly in every mode: the library's default may change.
    const my_bool use_tls = params.mode != SslMode::Disabled ? 1 : 0;
    const my_bool verify = params.mode == SslMode::VerifyIdentity ? 1 : 0;
    if (auto set = set_option(handle, MYSQL_OPT_SSL_ENFORCE, &use_tls); !set) return set;
    if (auto set = set_option(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify); !set) return set;
    // A CA file turns verification on, so only the verifying mode names one.
    if (verify) return set_option(handle, MYSQL_OPT_SSL_CA, params.ca_file.c_str());
    return {};
}

Result<void> set_options(MYSQL &handle, const ConnectParams &params) {
    const unsigned protocol = MYSQL_PROTOCOL_TCP;  // "localhost" would otherwise mean the Unix socket
    const unsigned timeout = connect_timeout_seconds;
    const my_bool off = 0;
    const unsigned local_infile_off = 0;
    if (auto set = set_option(handle, MYSQL_OPT_PROTOCOL, &protocol); !set) return set;
    if (auto set = set_option(handle, MYSQL_SET_CHARSET_NAME, session_character_set); !set) return set;
    if (auto set = set_option(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout); !set) return set;
    if (auto set = set_option(handle, MYSQL_OPT_RECONNECT, &off); !set) return set;
    if (auto set = set_option(handle, MYSQL_OPT_LOCAL_INFILE, &local_infile_off); !set) return set;
    if (auto set = set_option(handle, MARIADB_OPT_RESTRICTED_AUTH, allowed_authentication); !set) return set;
    if (params.read_timeout) {
        // Read only when connecting: set on an open session it changes nothing.
        const auto seconds = static_cast<unsigned>(params.read_timeout->count());
        if (auto set = set_option(handle, MYSQL_OPT_READ_TIMEOUT, &seconds); !set) return set;
    }
    return set_tls_options(handle, params);
}

bool insists_on_tls(SslMode mode) { return mode == SslMode::Required || mode == SslMode::VerifyIdentity; }

// Connector/C itself would wait for a reply from a vanished server for ever.
Result<void> keep_alive(MYSQL &handle, const Keepalive &keepalive) {
    struct SocketOption {
        int level;
        int name;
        int value;
    };
    const SocketOption options[] = {{SOL_SOCKET, SO_KEEPALIVE, 1},
                                    {IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(keepalive.idle.count())},
                                    {IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(keepalive.interval.count())},
                                    {IPPROTO_TCP, TCP_KEEPCNT, keepalive.count}};
    const int socket = static_cast<int>(mysql_get_socket(&handle));
    for (const auto &option : options) {
        if (::setsockopt(socket, option.level, option.name, &option.value, sizeof option.value) != 0)
            return communication_error(fmt::format("could not turn on TCP keepalive: {}", std::strerror(errno)));
    }
    return {};
}

}  // namespace

Result<Connection> Connection::open(const ConnectParams &params) {
    initialise_library_once();
    Handle handle(mysql_init(nullptr));
    if (!handle) return communication_error("out of memory while preparing the connection");
    if (auto set = set_options(*handle, params); !set) return std::move(set).error();

    // The several-statements flag stays off: scripts are split before they are sent.
    const unsigned long flags = CLIENT_FOUND_ROWS | CLIENT_MULTI_RESULTS;
    const char *database = params.database ? params.database->c_str() : nullptr;
    if (mysql_real_connect(handle.get(), params.host.c_str(), params.user.c_str(), params.password.c_str(), database,
                           params.port, nullptr, flags) == nullptr)
        return client_error(*handle);
    // Connector/C may settle for plain text when the server offers no TLS, even when told to insist.
    if (insists_on_tls(params.mode) && mysql_get_ssl_cipher(handle.get()) == nullptr)
        return tls_error("the server does not offer TLS, and this connection requires it");
    // A failed keepalive reports the same system error as a read that timed out, which would then
    // read as the server's silence; the read time-out notices a vanished server by itself.
    if (!params.read_timeout) {
        if (auto kept = keep_alive(*handle, params.keepalive); !kept) return std::move(kept).error();
    }
    return Connection(std::move(handle));
}

Result<void> Connection::execute(std::string_view sql) {
    if (mysql_real_query(handle_.get(), sql.data(), sql.size()) != 0) return client_error(*handle_);
    if (auto first = discard_result(); !first) return first;
    return discard_following_results();
}

Result<std::optional<std::string>> Connection::query_value(std::string_view sql) {
    auto rows = query(sql);
    if (!rows) return std::move(rows).error();
    if (rows->empty() || rows->values[0].empty()) return std::optional<std::string>();
    return std::move(rows->values[0][0]);
}

Result<void> Connection::discard_result() {
    if (ResultHandle result(mysql_use_result(handle_.get())); result) {
        // The server may end a result with an error after its first rows (a killed statement, a
        // subquery of several rows): only reading the rows here tells it from the end.
        while (mysql_fetch_row(result.get()) != nullptr) {
        }
        if (mysql_errno(handle_.get()) != 0) return client_error(*handle_);
        return {};
    }
    if (mysql_field_count(handle_.get()) != 0) return client_error(*handle_);
    return {};
}

Result<void> Connection::discard_following_results() {
    for (;;) {
        const int next = mysql_next_result(handle_.get());
        if (next < 0) return {};
        if (next > 0) return client_error(*handle_);
        if (auto read = discard_result(); !read) return read;
    }
}

std::optional<std::string> Connection::tls_cipher() const {
    const char *cipher = mysql_get_ssl_cipher(handle_.get());
    if (cipher == nullptr) return std::nullopt;
    return std::string(cipher);
}

Result<void> Connection::ping() {
    if (mysql_ping(handle_.get()) != 0) return client_error(*handle_);
    return {};
}

Result<void> Connection::reset_session() {
    if (mysql_reset_connection(handle_.get()) != 0) return client_error(*handle_);
    if (mysql_set_character_set(handle_.get(), session_character_set) != 0) return client_error(*handle_);
    return {};
}

std::string_view Connection::server_version_text() const {
    const char *version = mysql_get_server_info(handle_.get());
    return version == nullptr ? std::string_view() : std::string_view(version);
}

int Connection::socket_descriptor() const { return static_cast<int>(mysql_get_socket(handle_.get())); }

unsigned Connection::server_status() const {
    unsigned status = 0;
    mariadb_get_infov(handle_.get(), MARIADB_CONNECTION_SERVER_STATUS, &status);
    return status;
}

}  // namespace morvex::db::mysql_common
