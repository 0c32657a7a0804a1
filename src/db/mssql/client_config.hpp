// ClientConfig: the settings every SQL Server client connection of one driver opens with, built
// once from the saved connection and never changed; and the freetds.conf section that carries the
// ones db-lib takes only from a configuration file (address, encryption, certificate check, TDS
// version, character set, text size, handshake bound).
// Invariant: a section is one "[name]" line and one "key = value" line per setting; a setting that
// the file format cannot carry exactly (a line break, ";" or "#", a line longer than db-lib reads) is
// refused, never written cut or split.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/connection_config.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

inline constexpr std::string_view mssql_application_name = "Morvex";
inline constexpr std::chrono::seconds default_handshake_bound{15};

// How long the exchanges after the login may take and how much of a reply they keep; tests
// shorten them. A cancel of the console ends within `attention` and `kill` together.
struct ClientLimits {
    // One exchange of the driver's own: a listing, a probe, a page, a change. A statement of the
    // console or of an export has no limit: only its cancel (or the export's end) stops it.
    std::chrono::milliseconds request = std::chrono::seconds(12);
    // From a cancel, an expired request or a reply stopped at its row cap until the connection is
    // cut, when the server has not acknowledged the attention by then.
    std::chrono::milliseconds attention = std::chrono::seconds(5);
    // After a cancelled console run: opening the connection that ends the old session, and the
    // kill on it.
    std::chrono::milliseconds kill = std::chrono::seconds(5);
    // The rows an exchange of the driver's own keeps of its first result set; more fail it.
    std::uint64_t reply_rows = 100'000;
    // The bytes of reply an exchange of the driver's own reads; more fail it and close the
    // connection (db-lib holds a value whole, however long, before handing out its row).
    std::uint64_t reply_bytes = 64ull * 1024 * 1024;

    friend bool operator==(const ClientLimits &, const ClientLimits &) = default;
};

struct ClientConfig {
    std::string host;                   // as saved; "." stands for "localhost" when connecting
    std::uint16_t port = 0;             // as saved; 0 is never replaced by a default port
    std::string login_database;         // the saved database, or "master" when that is blank
    std::string user;                   // SQL Server authentication, also when empty
    std::string password;               // never written to a file or an error text
    bool encrypt = false;               // ssl: the whole connection encrypted, else the login only
    bool validate_certificate = false;  // ssl on and trust_server_cert off: the system's CA roots
    // Pre-login, TLS and login together, from the moment the TCP connection is made; db-lib's
    // connect time-out bounds the TCP connect by the same value.
    std::chrono::seconds handshake_bound = default_handshake_bound;
    ClientLimits limits;

    friend bool operator==(const ClientConfig &, const ClientConfig &) = default;
};

// It cannot fail.
ClientConfig mssql_client_config(const records::ConnectionConfig &config);

// A limit as the messages name it: "12s", or "300ms" when it is not whole seconds.
std::string limit_text(std::chrono::milliseconds limit);

// The host the TCP connection goes to: "." becomes "localhost", every other host stays as it is.
std::string connect_host(const ClientConfig &config);

// The freetds.conf section `name` for `config`: host and port, "encryption = request" without ssl
// (db-lib's "off" would send the password unencrypted), "require" with it, "ca file = system" only
// when the certificate is validated, "tds version = 7.4", "client charset = UTF-8",
// "text size = 0" (db-lib would send its SET TEXTSIZE itself inside the login, before a routed login
// can be refused: the session settings carry it instead) and "connect timeout" of the handshake
// bound in seconds. Fails with "TCP connect failed: could not resolve to any address" for a host
// that no configuration line can hold (such a host names no address either).
Result<std::string> freetds_conf_section(const ClientConfig &config, std::string_view name);

}  // namespace morvex::db::mssql
