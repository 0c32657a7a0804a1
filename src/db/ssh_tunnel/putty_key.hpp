// PuTTY user-key files (.ppk, format versions 2 and 3), read by our own code: the SSH client's
// decoder does not know them, so the key is rewritten as an unencrypted OpenSSH private-key file
// that the decoder then reads like any other identity file.
// Invariant: no private field is used before the file's MAC has been checked, and every buffer
// that held key material is wiped (platform::SecretBytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/secret_bytes.hpp"
#include "platform/ssh_wire.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

// What a version 3 file may ask Argon2 for: 256 MiB of memory, 16 lanes, and 8 GiB of memory work
// summed over all passes (32 passes at 256 MiB, 1024 at PuTTY's default 8 MiB). The key is derived
// on the pool for blocking work, which cannot be interrupted, so a crafted file must not hold a
// thread and its memory for minutes.
inline constexpr std::uint32_t putty_argon2_max_memory_kib = 256 * 1024;
inline constexpr std::uint32_t putty_argon2_max_parallelism = 16;
inline constexpr std::uint64_t putty_argon2_max_total_kib = 8ull * 1024 * 1024;

// True when the text starts with the PuTTY user-key file header.
bool is_putty_key(std::string_view text);

// The key as an OpenSSH private-key file (PEM-armoured, unencrypted, ending in a NUL byte so that
// it can be handed on as a C string). An error's text is the decoder's own wording, without the
// file name; a missing passphrase for an encrypted file and a wrong one are told apart.
Result<platform::SecretBytes> putty_key_to_openssh(std::string_view text, std::optional<std::string_view> passphrase);

// A key given as its SSH public-key blob and PuTTY's private fields of its type (for ssh-ed25519
// the 32-byte private key alone), written as putty_key_to_openssh writes it.
Result<platform::SecretBytes> openssh_key_text(std::string_view algorithm, platform::ssh_wire::Span public_blob,
                                               platform::ssh_wire::Span private_blob, std::string_view comment);

}  // namespace morvex::db
