// Lines of the host-key file; see known_host_lines.hpp.
#include "db/ssh_tunnel/known_host_lines.hpp"

#include <libssh/libssh.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "db/ssh_tunnel/base64.hpp"
#include "db/ssh_tunnel/port_text.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db {
namespace {

using util::sql::trim;

// Reads, matches and edits the text of a host-key file purely in memory; loading and saving are
// left to the callers. Text is cut into lines, a line into fields, the hosts field is compared
// with the name built from host and port, and the key field is decoded and checked by libssh
// before it is fingerprinted. The removal functions apply the same matching and rebuild the text
// from the lines that stay. Lines and fields are views into the caller's text, which must outlive
// them.
constexpr std::string_view hashed_prefix = "|1|";
constexpr std::size_t sha1_size = 20;

struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

bool is_whitespace(char32_t code_point) { return util::sql::is_whitespace(code_point); }

std::vector<std::string_view> fields_of(std::string_view line) { return util::sql::split_tokens(line, is_whitespace); }

template <class Keep>
std::string rebuild_text(std::string_view text, Keep keep) {
    std::string out;
    // A flag rather than a test for empty output, because a kept blank first line adds nothing to
    // the output yet still needs its newline before the next line.
    bool first = true;
    for (const auto line : split_lines(text)) {
        if (!keep(line)) continue;
        if (!first) out.push_back('\n');
        out.append(line);
        first = false;
    }
    if (!out.empty() && !out.ends_with('\n')) out.push_back('\n');
    return out;
}

// The SSH string at the start of a wire encoding: a 32-bit big-endian length and that many bytes.
std::optional<std::string_view> leading_ssh_string(std::string_view blob) {
    if (blob.size() < 4) return std::nullopt;
    const std::uint32_t length = static_cast<std::uint8_t>(blob[0]) << 24 | static_cast<std::uint8_t>(blob[1]) << 16 |
                                 static_cast<std::uint8_t>(blob[2]) << 8 | static_cast<std::uint8_t>(blob[3]);
    // Subtracting from the size, which is at least 4 here, cannot wrap, whereas adding 4 to a
    // 32-bit length near its maximum could.
    if (length > blob.size() - 4) return std::nullopt;
    return blob.substr(4, length);
}

// Takes the key type from the name inside the blob and ignores type_name, which may be a signature
// algorithm. Null means that the blob is malformed, its type is unknown or libssh refuses it.
KeyHandle import_key(const SshPublicKey &key) {
    const auto name = leading_ssh_string(key.blob);
    if (!name) return nullptr;
    const auto type = ssh_key_type_from_name(std::string(*name).c_str());
    if (type == SSH_KEYTYPE_UNKNOWN) return nullptr;
    ssh_key imported = nullptr;
    if (ssh_pki_import_pubkey_base64(encode_base64(key.blob).c_str(), type, &imported) != SSH_OK) return nullptr;
    return KeyHandle(imported);
}

std::string hmac_sha1(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char *>(message.data()), message.size(), digest, &length) == nullptr) {
        // An empty result marks failure; it cannot equal a recorded hash, since the caller has
        // already required 20 bytes.
        return {};
    }
    return std::string(reinterpret_cast<const char *>(digest), length);
}

// A hashed name without its "|1|" prefix: "salt|hash", each in Base64.
bool hashed_name_matches(std::string_view salt_and_hash, std::string_view name) {
    const auto bar = salt_and_hash.find('|');
    if (bar == std::string_view::npos) return false;
    auto hash_text = salt_and_hash.substr(bar + 1);
    hash_text = hash_text.substr(0, hash_text.find('|'));
    const auto salt = decode_base64(salt_and_hash.substr(0, bar));
    // The salt is the HMAC key and the host name the message, so a match is found by recomputing
    // the hash; the name cannot be read back from the line.
    const auto hash = decode_base64(hash_text);
    if (!salt || !hash || hash->size() != sha1_size) return false;
    return hmac_sha1(*salt, name) == *hash;
}

bool is_comment_or_marker(std::string_view text) { return text.starts_with('#') || text.starts_with('@'); }

}  // namespace

// A final LF does not produce an extra empty line, but blank lines in between are kept. CR is
// dropped only in front of LF, so an unterminated last line keeps its own.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Port 22 gives the bare host; any other port is part of the name, as in "[db.local]:2222".
// Writing and matching both use this form, so one host on two ports has separate records.
std::string host_name_sought(std::string_view host, std::uint16_t port) {
    if (port == 22) return std::string(host);
    return fmt::format("[{}]:{}", host, port);
}

bool hosts_field_names(std::string_view hosts, std::string_view name, NameComparison comparison) {
    for (;;) {
        const auto comma = hosts.find(',');
        const auto pattern = hosts.substr(0, comma);
        // The comparison mode has no effect on a hashed pattern: letter case changes the digest,
        // so the name must match exactly. Plain patterns are compared whole, and '*' has no
        // special meaning.
        if (pattern.starts_with(hashed_prefix)) {
            if (hashed_name_matches(pattern.substr(hashed_prefix.size()), name)) return true;
        } else if (comparison == NameComparison::Exact ? pattern == name : util::ascii_iequals(pattern, name)) {
            return true;
        }
        if (comma == std::string_view::npos) return false;
        hosts.remove_prefix(comma + 1);
    }
}

std::optional<SshPublicKey> decode_key_field(std::string_view field) {
    auto blob = decode_base64(field);
    if (!blob) return std::nullopt;
    const auto name = leading_ssh_string(*blob);
    if (!name) return std::nullopt;
    // The name is a view into the blob, so it must be copied before the blob is moved; braced
    // initialisation guarantees that order.
    SshPublicKey key{std::string(*name), std::move(*blob)};
    // The imported key is discarded; the import only proves that libssh can read the blob.
    if (!import_key(key)) return std::nullopt;
    return key;
}

std::string key_algorithm(const SshPublicKey &key) {
    const auto name = leading_ssh_string(key.blob);
    return name && !name->empty() ? std::string(*name) : key.type_name;
}

bool same_key(const SshPublicKey &left, const SshPublicKey &right) {
    // Identical bytes match even for a key libssh cannot import. Otherwise both must import and
    // compare equal, so two unreadable blobs that differ never match.
    if (left.blob == right.blob) return true;
    const auto left_key = import_key(left);
    const auto right_key = import_key(right);
    return left_key && right_key && ssh_key_cmp(left_key.get(), right_key.get(), SSH_KEY_CMP_PUBLIC) == 0;
}

bool line_matches_host(std::string_view line, std::string_view host, std::uint16_t port) {
    line = trim(line);
    // Marker lines starting with '@' never match, so the removal functions leave them in place.
    if (line.empty() || is_comment_or_marker(line)) return false;
    return hosts_field_names(fields_of(line).front(), host_name_sought(host, port), NameComparison::IgnoringAsciiCase);
}

std::optional<std::string> line_fingerprint(std::string_view line) {
    const auto fields = fields_of(line);
    if (fields.size() < 3 || is_comment_or_marker(fields[0])) return std::nullopt;
    const auto key = decode_key_field(fields[2]);
    if (!key) return std::nullopt;
    return key_fingerprint(*key);
}

std::optional<std::pair<std::string, std::uint16_t>> parse_host_field(std::string_view hosts) {
    // Without brackets only the first of several comma-separated names is returned, with port 22.
    if (!hosts.starts_with('[')) return std::pair{std::string(hosts.substr(0, hosts.find(','))), std::uint16_t{22}};
    // Searching for "]:" rather than ':' leaves IPv6 addresses whole: "[::1]:2222" splits into
    // "::1" and "2222".
    const auto close = hosts.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    const auto port = read_port_text(hosts.substr(close + 2));
    if (!port) return std::nullopt;
    return std::pair{std::string(hosts.substr(1, close - 1)), *port};
}

std::optional<KnownHostEntry> parse_known_host_line(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.starts_with('#')) return std::nullopt;
    const auto fields = fields_of(line);
    // A hashed name cannot be turned back into a host, so such a line yields no entry, although
    // line_matches_host can still find it.
    if (fields.size() < 3 || fields[0].starts_with('@') || fields[0].starts_with('|')) return std::nullopt;
    auto host = parse_host_field(fields[0]);
    if (!host) return std::nullopt;
    const auto key = decode_key_field(fields[2]);
    if (!key) return std::nullopt;
    return KnownHostEntry{std::move(host->first), host->second, std::string(fields[1]), key_fingerprint(*key)};
}

std::string remove_host_lines(std::string_view text, std::string_view host, std::uint16_t port) {
    // A matching line goes as a whole, including any other host names it lists.
    return rebuild_text(text, [&](std::string_view line) { return !line_matches_host(line, host, port); });
}

std::string remove_host_key_lines(std::string_view text, std::string_view host, std::uint16_t port,
                                  std::string_view fingerprint) {
    // Repeated prefixes are cut down to one, seven characters at a time, because key_fingerprint
    // writes exactly one.
    auto wanted = trim(fingerprint);
    while (wanted.starts_with("SHA256:SHA256:")) wanted.remove_prefix(7);
    auto carries_key = [&](std::string_view line) {
        // The host is tested first, so keys of other hosts are not decoded. A line without a
        // readable key has no fingerprint and compares unequal.
        return line_matches_host(line, host, port) && line_fingerprint(line) == wanted;
    };
    bool any = false;
    for (const auto line : split_lines(text)) any = any || carries_key(line);
    // When no line for the host carries the wanted key, all of the host's lines go instead,
    // including those whose key cannot be decoded.
    if (!any) return remove_host_lines(text, host, port);
    return rebuild_text(text, [&](std::string_view line) { return !carries_key(line); });
}

}  // namespace morvex::db
