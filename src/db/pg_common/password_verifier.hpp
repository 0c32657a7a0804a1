// The verifier PostgreSQL stores for a role's password, made on the client as the server's own
// interactive client makes it, so that the password itself never reaches the server (its
// statistics and logs keep statement texts word for word).
// Invariant: nothing here touches the network or blocks on the server: the caller reads the
// algorithm from the session first and passes it.
#pragma once

#include <string>

#include "runtime/result.hpp"

namespace morvex::db::pg_common {

// `algorithm` as the server's password_encryption names it ("scram-sha-256", "md5"); md5 salts
// with the role's name. CPU-bound (SCRAM iterates its hash): run it on the blocking pool.
Result<std::string> password_verifier(const std::string &password, const std::string &role,
                                      const std::string &algorithm);

}  // namespace morvex::db::pg_common
