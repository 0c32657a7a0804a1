// Ed25519 keys in PKCS#8 PEM files (as `openssl genpkey -algorithm ed25519` writes them, plain or
// encrypted). The SSH client's decoder reads them but keeps a key it cannot sign with, so such a
// file is read with OpenSSL here and rewritten as an unencrypted OpenSSH private-key file that the
// decoder reads like any other. Every other PKCS#8 key goes to the decoder as it is.
// Invariant: OpenSSL never prompts for a passphrase, and every buffer that held key material is
// wiped (platform::SecretBytes).
#pragma once

#include <optional>
#include <string_view>

#include "platform/secret_bytes.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

// The OpenSSH file (ending in a NUL byte) for a PKCS#8 Ed25519 key; none for any other text,
// including one OpenSSL cannot read (the decoder then says why).
std::optional<platform::SecretBytes> pkcs8_ed25519_to_openssh(std::string_view text,
                                                              std::optional<std::string_view> passphrase);

}  // namespace morvex::db
