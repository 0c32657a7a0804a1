#include "db/ssh_tunnel/pkcs8_ed25519.hpp"

#include <array>
#include <cstring>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "db/ssh_tunnel/putty_key.hpp"
#include "platform/ssh_wire.hpp"

namespace morvex::db {
namespace {

namespace wire = platform::ssh_wire;
using platform::SecretBytes;

constexpr std::size_t ed25519_key_size = 32;

struct BioFree {
    void operator()(BIO *bio) const noexcept { BIO_free(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY *key) const noexcept { EVP_PKEY_free(key); }
};

// OpenSSL's passphrase callback: the given passphrase, or a refusal where it would prompt.
int give_passphrase(char *buffer, int size, int, void *data) {
    const auto *passphrase = static_cast<const std::optional<std::string_view> *>(data);
    if (!*passphrase || (*passphrase)->size() > static_cast<std::size_t>(size)) return -1;
    std::memcpy(buffer, (*passphrase)->data(), (*passphrase)->size());
    return static_cast<int>((*passphrase)->size());
}

}  // namespace

std::optional<SecretBytes> pkcs8_ed25519_to_openssh(std::string_view text, std::optional<std::string_view> passphrase) {
    if (!text.starts_with("-----BEGIN PRIVATE KEY-----") && !text.starts_with("-----BEGIN ENCRYPTED PRIVATE KEY-----"))
        return std::nullopt;
    std::unique_ptr<BIO, BioFree> input(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!input) return std::nullopt;
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(input.get(), nullptr, give_passphrase, &passphrase));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return std::nullopt;
    SecretBytes private_key(ed25519_key_size);
    std::array<std::uint8_t, ed25519_key_size> public_key{};
    std::size_t private_size = private_key.size();
    std::size_t public_size = public_key.size();
    if (EVP_PKEY_get_raw_private_key(key.get(), private_key.data(), &private_size) != 1 ||
        EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &public_size) != 1 ||
        private_size != ed25519_key_size || public_size != ed25519_key_size) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> public_blob;
    wire::put_string(public_blob, "ssh-ed25519");
    wire::put_string(public_blob, wire::Span(public_key));
    SecretBytes private_blob;
    wire::put_string(private_blob, wire::Span(private_key));
    auto rewritten = openssh_key_text("ssh-ed25519", wire::Span(public_blob), wire::Span(private_blob), "");
    if (!rewritten) return std::nullopt;
    return std::move(rewritten).value();
}

}  // namespace morvex::db
