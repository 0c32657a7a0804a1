// What the user's OpenSSH client configuration (~/.ssh/config) says for one host alias: Host blocks
// with patterns and the directives HostName, Port, User and IdentityFile, the first value winning;
// Match, Include, ProxyJump and ProxyCommand are only reported, never followed.
// Invariant: no line of the file can fail the lookup; only reading the file itself can.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/json_read.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

struct SshConfigEntry {
    std::string alias;
    std::optional<std::string> host_name;
    std::optional<std::uint16_t> port;
    std::optional<std::string> user;
    std::optional<std::string> identity_file;
    bool has_unsupported_directives = false;

    friend bool operator==(const SshConfigEntry &, const SshConfigEntry &) = default;

    static constexpr std::string_view json_name = "SshConfigEntry";
    static constexpr auto json_fields() {
        using E = SshConfigEntry;
        return std::tuple{records::field("alias", &E::alias),
                          records::field("hostName", &E::host_name),
                          records::field("port", &E::port),
                          records::field("user", &E::user),
                          records::field("identityFile", &E::identity_file),
                          records::field("hasUnsupportedDirectives", &E::has_unsupported_directives)};
    }
};

// A wildcard match over bytes: "*" any run, "?" one byte, ASCII letters in either case; the whole
// pattern against the whole alias.
bool host_pattern_matches(std::string_view pattern, std::string_view alias);

// The entry the text gives for the (trimmed) alias; none when nothing applied, no Host line matched
// and no unsupported directive was met.
std::optional<SshConfigEntry> parse_ssh_config(std::string_view text, std::string_view alias);

// Reads home/.ssh/config anew. None for a blank alias, no home directory, or a file whose metadata
// cannot be read; "Failed to read {path}: {reason}" when the file is there but cannot be read as
// UTF-8 text. Blocking, and meant to be: it runs on the calling thread.
Result<std::optional<SshConfigEntry>> ssh_config_lookup(std::string_view alias);

}  // namespace morvex::db
