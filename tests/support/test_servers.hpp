// The database and SSH servers that scripts/test-servers.sh starts, as the suites find them: through the
// variables of the environment file it writes. A suite that needs a server skips when run by hand
// without it, and fails under the test command, which sets MORVEX_REQUIRE_TEST_SERVERS=1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::testing {

inline bool test_servers_required() {
    const char *required = std::getenv("MORVEX_REQUIRE_TEST_SERVERS");
    return required != nullptr && std::string_view(required) == "1";
}

// In a fixture's SetUp or at the start of a test: when `found` is false the test fails under the test
// command and skips when run by hand, for the reason `missing`.
#define MORVEX_REQUIRE_TEST_SERVER(found, missing)                               \
    do {                                                                         \
        if (!(found)) {                                                          \
            if (::morvex::testing::test_servers_required()) FAIL() << (missing); \
            GTEST_SKIP() << (missing);                                           \
        }                                                                        \
    } while (false)

// A variable of the environment file, none when unset or empty.
inline std::optional<std::string> environment_text(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// The PostgreSQL test server: a superuser login with a password, TLS with a certificate for
// 127.0.0.1 and localhost signed by `ca_file`; `other_ca_file` is a CA that signed nothing of it.
struct PgServer {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::string database;
    std::string ca_file;
    std::string other_ca_file;
};

inline std::optional<PgServer> pg_server() {
    const auto host = environment_text("MORVEX_PG_HOST");
    const auto port = environment_text("MORVEX_PG_PORT");
    const auto user = environment_text("MORVEX_PG_USER");
    const auto password = environment_text("MORVEX_PG_PASSWORD");
    const auto database = environment_text("MORVEX_PG_DATABASE");
    const auto ca_file = environment_text("MORVEX_PG_CA_FILE");
    const auto other_ca_file = environment_text("MORVEX_PG_OTHER_CA_FILE");
    if (!host || !port || !user || !password || !database || !ca_file || !other_ca_file) return std::nullopt;
    return PgServer{*host,         static_cast<std::uint16_t>(std::stoul(*port)), *user, *password, *database, *ca_file,
                    *other_ca_file};
}

// The PostgreSQL test server's log file (its errors with their statements, and whatever statement
// logging a test turns on), when the environment names it.
inline std::optional<std::string> pg_server_log_file() {
    const char *file = std::getenv("MORVEX_PG_LOG_FILE");
    if (file == nullptr || *file == '\0') return std::nullopt;
    return std::string(file);
}

inline constexpr const char *pg_server_missing =
    "no PostgreSQL test server: start one with scripts/test-servers.sh start and source the env file it writes";

#define MORVEX_REQUIRE_PG_SERVER() \
    MORVEX_REQUIRE_TEST_SERVER(::morvex::testing::pg_server(), ::morvex::testing::pg_server_missing)

// The MariaDB test servers: `port` is a server without TLS, `tls_port` one offering TLS with a
// certificate for 127.0.0.1 and localhost signed by `ca_file`; both know the same login. Only the
// TLS server runs the Performance Schema.
struct MariaDbServer {
    std::string host;
    std::uint16_t port = 0;
    std::uint16_t tls_port = 0;
    std::string user;
    std::string password;
    std::string ca_file;
    std::string other_ca_file;
};

inline std::optional<MariaDbServer> mariadb_server() {
    const auto host = environment_text("MORVEX_MARIADB_HOST");
    const auto port = environment_text("MORVEX_MARIADB_PORT");
    const auto tls_port = environment_text("MORVEX_MARIADB_TLS_PORT");
    const auto user = environment_text("MORVEX_MARIADB_USER");
    const auto password = environment_text("MORVEX_MARIADB_PASSWORD");
    const auto ca_file = environment_text("MORVEX_MARIADB_CA_FILE");
    const auto other_ca_file = environment_text("MORVEX_MARIADB_OTHER_CA_FILE");
    if (!host || !port || !tls_port || !user || !password || !ca_file || !other_ca_file) return std::nullopt;
    return MariaDbServer{*host,
                         static_cast<std::uint16_t>(std::stoul(*port)),
                         static_cast<std::uint16_t>(std::stoul(*tls_port)),
                         *user,
                         *password,
                         *ca_file,
                         *other_ca_file};
}

inline constexpr const char *mariadb_server_missing =
    "no MariaDB test server: start one with scripts/test-servers.sh start and source the env file it writes";

#define MORVEX_REQUIRE_MARIADB_SERVER() \
    MORVEX_REQUIRE_TEST_SERVER(::morvex::testing::mariadb_server(), ::morvex::testing::mariadb_server_missing)

// The OpenSSH test server: `port` forwards anywhere, `restricted_port` (same server) refuses every
// forwarding. `user` logs in with `password` (empty when the script ran without root) or with the
// keys in `key_dir`: id_ed25519, id_rsa, id_ecdsa, id_rsa_pkcs8 (PKCS#8 PEM) and id_passphrase
// (protected by `key_passphrase`) are authorised, id_refused is not. The agent at `agent_socket`
// holds id_refused then id_rsa; the one at `empty_agent_socket` holds nothing. The server's host
// keys are host_ed25519, host_rsa and host_ecdsa in `host_key_dir`.
struct SshServer {
    std::string host;
    std::uint16_t port = 0;
    std::uint16_t restricted_port = 0;
    std::string user;
    std::string password;
    std::string key_dir;
    std::string key_passphrase;
    std::string agent_socket;
    std::string empty_agent_socket;
    std::string host_key_dir;
    std::string log_file;

    std::string key(std::string_view name) const { return key_dir + "/" + std::string(name); }
};

inline std::optional<SshServer> ssh_server() {
    const auto host = environment_text("MORVEX_SSH_HOST");
    const auto port = environment_text("MORVEX_SSH_PORT");
    const auto restricted_port = environment_text("MORVEX_SSH_RESTRICTED_PORT");
    const auto user = environment_text("MORVEX_SSH_USER");
    const auto key_dir = environment_text("MORVEX_SSH_KEY_DIR");
    const auto key_passphrase = environment_text("MORVEX_SSH_KEY_PASSPHRASE");
    const auto agent_socket = environment_text("MORVEX_SSH_AGENT_SOCK");
    const auto empty_agent_socket = environment_text("MORVEX_SSH_EMPTY_AGENT_SOCK");
    const auto host_key_dir = environment_text("MORVEX_SSH_HOST_KEY_DIR");
    const auto log_file = environment_text("MORVEX_SSH_LOG_FILE");
    if (!host || !port || !restricted_port || !user || !key_dir || !key_passphrase || !agent_socket ||
        !empty_agent_socket || !host_key_dir || !log_file) {
        return std::nullopt;
    }
    return SshServer{*host,
                     static_cast<std::uint16_t>(std::stoul(*port)),
                     static_cast<std::uint16_t>(std::stoul(*restricted_port)),
                     *user,
                     environment_text("MORVEX_SSH_PASSWORD").value_or(""),
                     *key_dir,
                     *key_passphrase,
                     *agent_socket,
                     *empty_agent_socket,
                     *host_key_dir,
                     *log_file};
}

inline constexpr const char *ssh_server_missing =
    "no SSH test server: start one with scripts/test-servers.sh start and source the env file it writes";

#define MORVEX_REQUIRE_SSH_SERVER() \
    MORVEX_REQUIRE_TEST_SERVER(::morvex::testing::ssh_server(), ::morvex::testing::ssh_server_missing)

// The Cassandra test server: one node on loopback with password authentication and authorization;
// `user` is a superuser role made for the tests (the default superuser's password is not known).
struct CassandraServer {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
};

inline std::optional<CassandraServer> cassandra_server() {
    const auto host = environment_text("MORVEX_CASSANDRA_HOST");
    const auto port = environment_text("MORVEX_CASSANDRA_PORT");
    const auto user = environment_text("MORVEX_CASSANDRA_USER");
    const auto password = environment_text("MORVEX_CASSANDRA_PASSWORD");
    if (!host || !port || !user || !password) return std::nullopt;
    return CassandraServer{*host, static_cast<std::uint16_t>(std::stoul(*port)), *user, *password};
}

inline constexpr const char *cassandra_server_missing =
    "no Cassandra test server: start one with scripts/test-servers.sh start and source the env file it writes";

#define MORVEX_REQUIRE_CASSANDRA_SERVER() \
    MORVEX_REQUIRE_TEST_SERVER(::morvex::testing::cassandra_server(), ::morvex::testing::cassandra_server_missing)

}  // namespace morvex::testing
