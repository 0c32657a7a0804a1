// The program's own record of accepted SSH server keys (the file "known_hosts" in the data directory,
// OpenSSH line form) and the trust-on-first-use check that every tunnel opening runs on the server's
// key right after the key exchange, before any authentication.
// Invariant: the check never fails, it accepts or refuses; a refusal leaves an SshHostKeyMismatch in
// the slot and the file untouched. The file is read and rewritten only under store_lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/result.hpp"

namespace morvex::db {

// A public key as the SSH layer presents it: its algorithm name ("ssh-ed25519", "ssh-rsa") and its
// wire encoding (the public-key blob of RFC 4253, section 6.6), which itself starts with the name.
struct SshPublicKey {
    std::string type_name;
    std::string blob;

    friend bool operator==(const SshPublicKey &, const SshPublicKey &) = default;
};

// "SHA256:" and the Base64 of the blob's SHA-256 digest without "=" padding (50 characters in all).
std::string key_fingerprint(const SshPublicKey &key);

// The home directory joined with ".morvex" and "known_hosts"; neither needs to exist. Fails with
// "Cannot determine home directory for SSH known_hosts".
Result<std::filesystem::path> known_hosts_path();

// How the text of every refused server key begins; the interface recognises the refusal by it.
inline constexpr std::string_view host_key_mismatch_prefix = "ssh_host_key_mismatch:";

// The refusal of a server key: its text travels unchanged to the command's answer, where the
// interface offers to forget the recorded key. It holds no secret, only the host, port, key
// fingerprint and file path.
struct SshHostKeyMismatch {
    std::string host;
    std::uint16_t port = 0;
    std::string fingerprint;
    std::string known_hosts_path;

    // "ssh_host_key_mismatch:" then the compact JSON {"host","port","fingerprint","knownHostsPath"}.
    std::string message() const;
    Error to_error() const { return make_error(message()); }

    friend bool operator==(const SshHostKeyMismatch &, const SshHostKeyMismatch &) = default;
    friend std::ostream &operator<<(std::ostream &out, const SshHostKeyMismatch &mismatch);
};

// Where a verifier leaves its refusal for the tunnel opening; shared by both. Filled at most once
// per key exchange and taken once after a failed connect.
class MismatchSlot {
public:
    void store(SshHostKeyMismatch mismatch);
    std::optional<SshHostKeyMismatch> take();

private:
    std::mutex mutex_;
    std::optional<SshHostKeyMismatch> mismatch_;
};

// The judge of one tunnel opening's server key, for the host and port exactly as configured.
class HostKeyVerifier {
public:
    HostKeyVerifier(std::filesystem::path known_hosts_path, std::string host, std::uint16_t port);

    // The opening keeps this second handle to take a refusal after the connect failed.
    std::shared_ptr<MismatchSlot> slot() const { return slot_; }

    // True to accept, false to refuse (the slot then holds the mismatch). A host and port without a
    // recorded key is accepted and its key appended at once. Never fails; runs its file work on the
    // pool for blocking work under store_lock.
    boost::asio::awaitable<bool> check_server_key(SshPublicKey server_key) const;

    const std::filesystem::path &known_hosts_path() const { return known_hosts_path_; }
    const std::string &host() const { return host_; }
    std::uint16_t port() const { return port_; }

private:
    std::filesystem::path known_hosts_path_;
    std::string host_;
    std::uint16_t port_;
    std::shared_ptr<MismatchSlot> slot_;
};

// The keys recorded for the host (exactly as given) and port, in file order. A missing or
// unopenable file is an empty list; a line that is not UTF-8, or a matching line whose key does not
// decode, fails the whole lookup. Blocking; the caller holds store_lock.
Result<std::vector<SshPublicKey>> recorded_host_keys(std::string_view host, std::uint16_t port,
                                                     const std::filesystem::path &path);

// Appends one plain line for the host and port, after an LF when the file does not end in one, by
// replacing the file as a whole (mode 0600). Blocking; the caller holds store_lock.
Result<void> record_host_key(std::string_view host, std::uint16_t port, const SshPublicKey &key,
                             const std::filesystem::path &path);

// Logs the refusal with its reason (the reason goes nowhere else) and fills the verifier's slot.
void record_host_key_mismatch(const HostKeyVerifier &verifier, const SshPublicKey &server_key, std::string_view reason);

}  // namespace morvex::db
