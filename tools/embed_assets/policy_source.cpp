// SHA-256 and Base64 from OpenSSL's libcrypto.
#include "policy_source.hpp"

#include <openssl/evp.h>

#include <array>

namespace morvex::embed {

Result<std::string> sha256_policy_source(std::string_view script) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    if (EVP_Digest(script.data(), script.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) != 1) {
        return make_error("SHA-256 digest failed");
    }
    // EVP_EncodeBlock writes 4 characters per 3 bytes and a terminating zero.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
    const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
    return "'sha256-" + std::string(reinterpret_cast<const char *>(base64.data()), static_cast<std::size_t>(length)) +
           "'";
}

}  // namespace morvex::embed
