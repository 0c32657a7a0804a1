// How a connection configuration becomes what libpq is given: discrete connection keywords (never
// a connection string), the TLS mode, the default database, and the URL shown for a connection.
// Invariant: every text of the configuration reaches libpq only as the value of its own keyword,
// opened with expand_dbname off, so no name or password is ever read as further options.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/connection_config.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

enum class SslMode { Disable, Prefer, Require, VerifyFull };

std::string_view sslmode_text(SslMode mode);

// ssl off gives `without_tls` (the kinds differ there); ssl on gives require when the server's
// certificate is trusted as is, verify-full otherwise.
SslMode sslmode_for(const records::ConnectionConfig &config, SslMode without_tls);

// The configuration's database when it is not blank (kept untrimmed), else `fallback`.
std::string default_database(const records::ConnectionConfig &config, std::string_view fallback);

// "postgres://user:password@host:port/database?sslmode=mode", for display and tests only.
std::string connection_url(const records::ConnectionConfig &config, std::string_view database, SslMode mode);

// Where verify-full finds the root certificates it trusts: the system bundle, unless the
// environment variable MORVEX_PG_ROOT_CERT names another file (the test suites point it at the CA
// of their own server, or at an unrelated one). The variable is read on every call.
std::string root_certificate_file();

// The sslrootcert a mode needs: the trusted roots for verify-full, otherwise a file that cannot
// exist, so that no default root file turns a certificate check on.
std::string root_certificate_setting(SslMode mode);

// The keyword/value pairs handed to PQconnectStartParams, in order.
struct ConnectParams {
    std::vector<std::pair<std::string, std::string>> keywords;
};

// Fails with "error with configuration: ..." when the host is blank or is not one plain host name
// or address, or when a text holds U+0000 (libpq would cut it there).
Result<ConnectParams> connect_params(const records::ConnectionConfig &config, std::string_view database, SslMode mode);

}  // namespace morvex::db::pg_common
