// How a connection configuration becomes what Connector/C is given for a MySQL-family server:
// checked discrete fields (never a connection string), the TLS mode and its root certificates,
// and the URL shown for a connection.
// Invariant: connect_params refuses every text Connector/C would read as more than its own field
// (options inside the host, a host list, a plugin scheme, a text cut at U+0000), so nothing a user
// typed changes how the client connects.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/connection_config.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

enum class SslMode { Disabled, Preferred, Required, VerifyIdentity };

std::string_view ssl_mode_text(SslMode mode);

// ssl off gives `without_tls` (the three kinds differ there); ssl on gives REQUIRED when the
// server's certificate is trusted as is, VERIFY_IDENTITY otherwise.
SslMode ssl_mode_for(const records::ConnectionConfig &config, SslMode without_tls);

// "mysql://user:password@host:port/database?ssl-mode=MODE", for display and tests only: it holds
// the password, so it goes into no log and no error.
std::string connection_url(const records::ConnectionConfig &config, SslMode mode);

// Where VERIFY_IDENTITY finds the root certificates it trusts: the system bundle, unless the
// environment variable MORVEX_MYSQL_ROOT_CERT names another file (the test suites point it at the
// CA of their own server, or at an unrelated one). The variable is read on every call.
std::string root_certificate_file();

// How a session notices a server it can no longer reach (a cut network, a host gone) while it
// waits for an answer: TCP keepalive probes after `idle` without traffic, one every `interval`,
// and `count` left unanswered end the session with an error. A statement that merely runs long is
// never cut short, since the server's side answers the probes.
struct Keepalive {
    std::chrono::seconds idle{30};
    std::chrono::seconds interval{10};
    int count = 3;
};

struct ConnectParams {
    std::string host;  // one name or address; an IPv6 address without brackets
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::optional<std::string> database;  // none when the configuration's is blank; kept untrimmed
    SslMode mode = SslMode::VerifyIdentity;
    std::string ca_file;  // VERIFY_IDENTITY only: setting a CA turns verification on
    Keepalive keepalive;
    // How long one read may wait for the server's next bytes; none: as long as the server takes.
    // A read that waits longer ends the session with server_silence_error. Such a session has no
    // keepalive: a vanished server is silence to it.
    std::optional<std::chrono::seconds> read_timeout;
};

// Fails with "error with configuration: ..." when the host is blank or is not one plain name or
// address, when the port is 0, or when a text holds U+0000.
Result<ConnectParams> connect_params(const records::ConnectionConfig &config, SslMode mode);

}  // namespace morvex::db::mysql_common
