// Real SSH keys for the host-key suites, made by OpenSSH's own ssh-keygen in a scratch directory,
// with the fingerprint ssh-keygen prints for each; and known_hosts lines hashed by ssh-keygen -H.
// Invariant: every key and every hashed line comes from the real tool, never from our own code.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/ssh_tunnel/base64.hpp"
#include "db/ssh_tunnel/host_keys.hpp"
#include "platform/program_run.hpp"
#include "platform/test_files.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::testing {

struct GeneratedKey {
    SshPublicKey key;
    std::string base64;              // the key field of a known_hosts line
    std::string keygen_fingerprint;  // "SHA256:..." as ssh-keygen -l prints it

    // "ssh-ed25519 AAAA...": the key in OpenSSH public-key form.
    std::string public_text() const { return key.type_name + " " + base64; }
};

inline std::vector<std::string_view> blank_fields(std::string_view text) {
    return util::sql::split_tokens(text, [](char32_t c) { return util::sql::is_whitespace(c); });
}

// `type` as ssh-keygen -t takes it: "ed25519", "ecdsa", "rsa".
inline GeneratedKey generate_key(const std::filesystem::path &directory, const std::string &type,
                                 const std::string &name) {
    const auto file = directory / name;
    const auto made = morvex::testing::run_program(
        {"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "", "-f", file.string()});
    EXPECT_EQ(made.exit_status, 0) << made.output;
    const auto public_line = morvex::testing::read_bytes(file.string() + ".pub");
    const auto fields = blank_fields(public_line);
    EXPECT_GE(fields.size(), 2u) << public_line;
    const auto listed = morvex::testing::run_program(
        {"ssh-keygen", "-l", "-E", "sha256", "-f", file.string() + ".pub"});
    EXPECT_EQ(listed.exit_status, 0) << listed.output;
    const auto listed_fields = blank_fields(listed.output);
    EXPECT_GE(listed_fields.size(), 2u) << listed.output;
    GeneratedKey generated;
    generated.key.type_name = std::string(fields.at(0));
    generated.base64 = std::string(fields.at(1));
    generated.key.blob = decode_base64(generated.base64).value_or("");
    generated.keygen_fingerprint = std::string(listed_fields.at(1));
    return generated;
}

// The known_hosts text with every plain host name hashed by ssh-keygen -H, as OpenSSH writes it.
inline std::string hashed_by_keygen(const std::filesystem::path &directory, const std::string &text) {
    const auto file = directory / "to_hash";
    morvex::testing::write_bytes(file, text);
    const auto hashed = morvex::testing::run_program({"ssh-keygen", "-H", "-f", file.string()});
    EXPECT_EQ(hashed.exit_status, 0) << hashed.output;
    return morvex::testing::read_bytes(file);
}

// Three keys of different algorithms, made once for a whole suite.
struct KeySet {
    morvex::testing::TempDir directory;
    GeneratedKey ed25519 = generate_key(directory.path(), "ed25519", "ed25519");
    GeneratedKey ecdsa = generate_key(directory.path(), "ecdsa", "ecdsa");
    GeneratedKey rsa = generate_key(directory.path(), "rsa", "rsa");
    GeneratedKey other_ed25519 = generate_key(directory.path(), "ed25519", "other_ed25519");
};

}  // namespace morvex::db::testing
