// Whether a server offers encryption, asked with a pre-login of its own on a connection of its
// own. db-lib reports a login that required encryption and did not get it only as "Adaptive Server
// connection failed", whether the server has no encryption or the TLS negotiation failed; the
// server's pre-login answer tells the two apart.
// Invariant: only the pre-login goes out (no login, nothing of the credentials), and the
// connection is closed at once after the answer.
#pragma once

#include "db/mssql/client_config.hpp"

namespace morvex::db::mssql {

enum class ServerEncryption { Unknown, Offered, NotSupported };

// Blocking, within the handshake bound; Unknown when no answer came.
ServerEncryption probe_server_encryption(const ClientConfig &config);

}  // namespace morvex::db::mssql
