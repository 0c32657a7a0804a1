// The database servers that scripts/test-servers.sh starts, as the suites find them: through the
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
    const auto read = [](const char *name) -> std::optional<std::string> {
        const char *value = std::getenv(name);
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::string(value);
    };
    const auto host = read("MORVEX_PG_HOST");
    const auto port = read("MORVEX_PG_PORT");
    const auto user = read("MORVEX_PG_USER");
    const auto password = read("MORVEX_PG_PASSWORD");
    const auto database = read("MORVEX_PG_DATABASE");
    const auto ca_file = read("MORVEX_PG_CA_FILE");
    const auto other_ca_file = read("MORVEX_PG_OTHER_CA_FILE");
    if (!host || !port || !user || !password || !database || !ca_file || !other_ca_file) return std::nullopt;
    return PgServer{*host, static_cast<std::uint16_t>(std::stoul(*port)), *user, *password, *database, *ca_file,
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

// In a fixture's SetUp or at the start of a test.
#define MORVEX_REQUIRE_PG_SERVER()                                                          \
    do {                                                                                    \
        if (!::morvex::testing::pg_server()) {                                              \
            if (::morvex::testing::test_servers_required()) FAIL() << ::morvex::testing::pg_server_missing; \
            GTEST_SKIP() << ::morvex::testing::pg_server_missing;                           \
        }                                                                                   \
    } while (false)

}  // namespace morvex::testing
