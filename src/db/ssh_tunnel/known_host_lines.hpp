// Lines of the host-key file: the pieces both the server-key check and the known-hosts commands
// read (the name sought, hashed names, key fields), and the commands' looser line functions.
// Invariant: every function here is pure over its text (no file, no lock) and never fails; a line
// it cannot understand is "no match" / "none", and the removals keep every line they do not remove.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "db/ssh_tunnel/host_keys.hpp"
#include "records/json_read.hpp"

namespace morvex::db {

// One listable line of the file, as list_known_hosts answers it.
struct KnownHostEntry {
    std::string host;
    std::uint16_t port = 22;
    std::string key_type;
    std::string fingerprint;

    friend bool operator==(const KnownHostEntry &, const KnownHostEntry &) = default;

    static constexpr std::string_view json_name = "KnownHostEntry";
    static constexpr auto json_fields() {
        using E = KnownHostEntry;
        return std::tuple{records::field("host", &E::host), records::field("port", &E::port),
                          records::field("keyType", &E::key_type), records::field("fingerprint", &E::fingerprint)};
    }
};

// The text's lines: split after each LF, each without its LF or CR LF (a lone CR stays); a last
// piece without LF is a line, and a final LF starts no further one.
std::vector<std::string_view> split_lines(std::string_view text);

// The host itself for port 22, else "[host]:port".
std::string host_name_sought(std::string_view host, std::uint16_t port);

// How a plain (not hashed) pattern is compared with the name sought.
enum class NameComparison { Exact, IgnoringAsciiCase };

// Whether one of the comma-separated patterns of a hosts field names `name`. A hashed pattern
// ("|1|salt|hash") does when the hash is the HMAC-SHA1 of the name keyed with the salt; a missing or
// undecodable part never matches. Wildcards and "!" have no meaning.
bool hosts_field_names(std::string_view hosts, std::string_view name, NameComparison comparison);

// A key field (Base64 of the wire encoding) decoded into a key the SSH layer supports, or none.
std::optional<SshPublicKey> decode_key_field(std::string_view field);

// The algorithm name the key's wire encoding starts with; the presented name when it has none.
std::string key_algorithm(const SshPublicKey &key);

// Whether two keys have the same algorithm and key data.
bool same_key(const SshPublicKey &left, const SshPublicKey &right);

// The known-hosts commands' line functions: lines trimmed, any white space between fields, plain
// names compared ignoring ASCII case, so they find every line the check finds, and some more.
bool line_matches_host(std::string_view line, std::string_view host, std::uint16_t port);
std::optional<std::string> line_fingerprint(std::string_view line);
std::optional<std::pair<std::string, std::uint16_t>> parse_host_field(std::string_view hosts);
std::optional<KnownHostEntry> parse_known_host_line(std::string_view line);

// The text rebuilt from its lines without those of the host and port (LF endings, a final LF).
std::string remove_host_lines(std::string_view text, std::string_view host, std::uint16_t port);
// Only the lines of the host and port carrying that fingerprint ("SHA256:..."; blanks and a repeated
// prefix are forgiven); when no such line exists, every line of the host and port goes.
std::string remove_host_key_lines(std::string_view text, std::string_view host, std::uint16_t port,
                                  std::string_view fingerprint);

}  // namespace morvex::db
