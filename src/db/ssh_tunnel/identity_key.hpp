// Loading an identity file's private key for public-key authentication: OpenSSH and PEM files
// (PKCS#1, SEC1, PKCS#8, plain or encrypted) through the SSH client's decoder, PuTTY files through
// our own reader. A blocking call: run it on the pool for blocking work.
// Invariant: the decoder never prompts on a terminal, and neither the passphrase nor the key's
// bytes appear in an error text or a log record.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <libssh/libssh.h>

#include "runtime/result.hpp"

namespace morvex::db {

struct SshKeyFree {
    void operator()(ssh_key key) const noexcept { ssh_key_free(key); }
};
using SshKey = std::unique_ptr<ssh_key_struct, SshKeyFree>;

// Fails with "Failed to read SSH identity file {path}" (missing, unreadable, a directory, not
// UTF-8) or "Failed to decode SSH identity file {path}: {decoder's text}", to which " (key may be
// encrypted; supply the passphrase)" is added when no passphrase was given.
Result<SshKey> load_identity_key(const std::string &path, std::optional<std::string_view> passphrase);

}  // namespace morvex::db
