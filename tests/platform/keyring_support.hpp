// What the credential-store suites need of the real keyring: whether a Secret Service answers here
// (absent, a test skips when run by hand and fails under the test command, which sets
// MORVEX_KEYRING_REQUIRED=1), connection ids no other test shares, and secret-tool's view of an entry.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"
#include "platform/program_run.hpp"

namespace morvex::testing {

inline bool keyring_required() {
    const char *required = std::getenv("MORVEX_KEYRING_REQUIRED");
    return required != nullptr && std::string_view(required) == "1";
}

// Why the keyring cannot be used, or none when it can. Asks a store of its own, so the process's
// store never latches "unavailable" on the probe.
inline std::optional<std::string> keyring_problem() {
    platform::OsCredentialStore probe;
    auto read = probe.get("morvex-keyring-probe", platform::CredentialKind::Password);
    if (read) return std::nullopt;
    return "no Secret Service answers: " + read.message();
}

// In a fixture's SetUp or at the start of a test.
#define MORVEX_REQUIRE_KEYRING()                                           \
    do {                                                                   \
        if (const auto problem = ::morvex::testing::keyring_problem()) {   \
            if (::morvex::testing::keyring_required()) FAIL() << *problem; \
            GTEST_SKIP() << *problem;                                      \
        }                                                                  \
    } while (false)

// Tests of several processes share one keyring: every id is new.
inline std::string unique_connection_id(std::string_view label) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::string(label) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(generator());
}

// The secret that secret-tool finds under the service and account of (id, kind), or none.
inline std::optional<std::string> secret_tool_lookup(const std::string &connection_id, platform::CredentialKind kind) {
    const auto run = run_program({"secret-tool", "lookup", "service", std::string(platform::credential_service),
                                  "account", platform::credential_account(connection_id, kind)});
    if (run.exit_status != 0) return std::nullopt;
    return run.output;
}

}  // namespace morvex::testing
