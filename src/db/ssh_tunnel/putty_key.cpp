// Reading .ppk files: the header fields in their fixed order, the key derivation (SHA-1 for
// version 2, Argon2 for version 3), AES-256-CBC, the MAC, and the rewrite into OpenSSH's
// "openssh-key-v1" form.
// Invariant: the MAC is checked over the decrypted private part before any of its fields is read.
#include "db/ssh_tunnel/putty_key.hpp"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include <argon2.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "platform/ssh_wire.hpp"

namespace morvex::db {

namespace {

namespace wire = platform::ssh_wire;
using platform::SecretBytes;

constexpr std::string_view header_prefix = "PuTTY-User-Key-File-";

struct Argon2Parameters {
    argon2_type type = Argon2_id;
    std::uint32_t memory_kib = 0;
    std::uint32_t passes = 0;
    std::uint32_t parallelism = 0;
    std::vector<std::uint8_t> salt;
};

struct PuttyFile {
    int version = 0;
    std::string algorithm;
    std::string encryption;
    std::string comment;
    std::vector<std::uint8_t> public_blob;
    std::optional<Argon2Parameters> argon2;
    std::string private_base64;
    std::vector<std::uint8_t> mac;
};

// The file's lines, each without its line ending (LF or CRLF).
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : rest_(text) {}

    std::optional<std::string_view> line() {
        if (rest_.empty()) return std::nullopt;
        const auto end = rest_.find('\n');
        std::string_view line = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

    // The value of the next line when it is "<name>: <value>".
    Result<std::string_view> field(std::string_view name) {
        const auto next = line();
        if (!next || next->size() < name.size() + 2 || next->substr(0, name.size()) != name ||
            next->substr(name.size(), 2) != ": ") {
            return make_error(fmt::format("PuTTY key file has no \"{}\" line where one belongs", name));
        }
        return next->substr(name.size() + 2);
    }

private:
    std::string_view rest_;
};

std::optional<std::uint32_t> parse_decimal(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
        if (error != std::errc{} || end != text.data() + 2 * i + 2) return std::nullopt;
    }
    return bytes;
}

template <class Bytes>
std::optional<Bytes> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out(text.size() / 4 * 3 + 1);
    const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding's bytes as decoded zeros.
    std::size_t size = static_cast<std::size_t>(written);
    for (std::size_t at = text.size(); at > 0 && text[at - 1] == '='; --at) --size;
    out.resize(size);
    return out;
}

// The next `count` lines joined: PuTTY wraps its Base64 at 64 characters.
Result<std::string> base64_lines(LineCursor &lines, std::string_view count_text) {
    const auto count = parse_decimal(count_text);
    if (!count || *count > 4096) return make_error("PuTTY key file has an unreadable line count");
    std::string joined;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto line = lines.line();
        if (!line) return make_error("PuTTY key file ends early");
        joined.append(*line);
    }
    return joined;
}

Result<Argon2Parameters> read_argon2_parameters(LineCursor &lines) {
    const auto kdf = lines.field("Key-Derivation");
    if (!kdf) return kdf.error();
    Argon2Parameters parameters;
    if (*kdf == "Argon2id") {
        parameters.type = Argon2_id;
    } else if (*kdf == "Argon2i") {
        parameters.type = Argon2_i;
    } else if (*kdf == "Argon2d") {
        parameters.type = Argon2_d;
    } else {
        return make_error(fmt::format("PuTTY key file uses an unknown key derivation \"{}\"", *kdf));
    }
    const auto memory = lines.field("Argon2-Memory");
    if (!memory) return memory.error();
    const auto passes = lines.field("Argon2-Passes");
    if (!passes) return passes.error();
    const auto parallelism = lines.field("Argon2-Parallelism");
    if (!parallelism) return parallelism.error();
    const auto salt = lines.field("Argon2-Salt");
    if (!salt) return salt.error();
    const auto memory_kib = parse_decimal(*memory);
    const auto pass_count = parse_decimal(*passes);
    const auto lanes = parse_decimal(*parallelism);
    auto salt_bytes = parse_hex(*salt);
    if (!memory_kib || !pass_count || !lanes || !salt_bytes) {
        return make_error("PuTTY key file has unreadable Argon2 parameters");
    }
    if (*memory_kib > putty_argon2_max_memory_kib || *lanes > putty_argon2_max_parallelism ||
        std::uint64_t{*memory_kib} * *pass_count > putty_argon2_max_total_kib) {
        return make_error(fmt::format(
            "PuTTY key file asks Argon2 for {} KiB of memory, {} passes and {} lanes; at most {} KiB, {} lanes "
            "and {} KiB over all passes are allowed",
            *memory_kib, *pass_count, *lanes, putty_argon2_max_memory_kib, putty_argon2_max_parallelism,
            putty_argon2_max_total_kib));
    }
    parameters.memory_kib = *memory_kib;
    parameters.passes = *pass_count;
    parameters.parallelism = *lanes;
    parameters.salt = std::move(*salt_bytes);
    return parameters;
}

Result<PuttyFile> read_putty_file(std::string_view text) {
    LineCursor lines(text);
    PuttyFile file;
    const auto header = lines.line();
    const auto colon = header ? header->find(": ") : std::string_view::npos;
    if (colon == std::string_view::npos) return make_error("PuTTY key file has no header");
    const std::string_view version = header->substr(header_prefix.size(), colon - header_prefix.size());
    if (version != "2" && version != "3") {
        return make_error(fmt::format("PuTTY key file format version {} is not supported (2 and 3 are)", version));
    }
    file.version = version[0] - '0';
    file.algorithm = std::string(header->substr(colon + 2));

    const auto encryption = lines.field("Encryption");
    if (!encryption) return encryption.error();
    if (*encryption != "none" && *encryption != "aes256-cbc") {
        return make_error(fmt::format("PuTTY key file uses an unknown encryption \"{}\"", *encryption));
    }
    file.encryption = std::string(*encryption);
    const auto comment = lines.field("Comment");
    if (!comment) return comment.error();
    file.comment = std::string(*comment);

    const auto public_count = lines.field("Public-Lines");
    if (!public_count) return public_count.error();
    const auto public_base64 = base64_lines(lines, *public_count);
    if (!public_base64) return public_base64.error();
    auto public_blob = decode_base64<std::vector<std::uint8_t>>(*public_base64);
    if (!public_blob) return make_error("PuTTY key file has an unreadable public key");
    file.public_blob = std::move(*public_blob);

    if (file.version == 3 && file.encryption != "none") {
        auto parameters = read_argon2_parameters(lines);
        if (!parameters) return parameters.error();
        file.argon2 = std::move(*parameters);
    }
    const auto private_count = lines.field("Private-Lines");
    if (!private_count) return private_count.error();
    auto private_base64 = base64_lines(lines, *private_count);
    if (!private_base64) return private_base64.error();
    file.private_base64 = std::move(*private_base64);

    const auto mac = lines.field("Private-MAC");
    if (!mac) return mac.error();
    auto mac_bytes = parse_hex(*mac);
    if (!mac_bytes) return make_error("PuTTY key file has an unreadable MAC");
    file.mac = std::move(*mac_bytes);
    return file;
}

// What the passphrase yields: the cipher's key and IV (when encrypted) and the MAC key.
struct DerivedKeys {
    SecretBytes cipher_key;
    SecretBytes iv;
    SecretBytes mac_key;
};

SecretBytes sha1_of(std::initializer_list<wire::Span> parts) {
    SecretBytes digest(SHA_DIGEST_LENGTH);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
    for (const auto part : parts) EVP_DigestUpdate(context, part.data(), part.size());
    EVP_DigestFinal_ex(context, digest.data(), nullptr);
    EVP_MD_CTX_free(context);
    return digest;
}

Result<DerivedKeys> derive_keys(const PuttyFile &file, std::string_view passphrase) {
    DerivedKeys keys;
    const auto secret = wire::bytes_of(passphrase);
    if (file.version == 2) {
        if (file.encryption != "none") {
            static constexpr std::array<std::uint8_t, 4> first{0, 0, 0, 0}, second{0, 0, 0, 1};
            const auto a = sha1_of({first, secret});
            const auto b = sha1_of({second, secret});
            keys.cipher_key.assign(a.begin(), a.end());
            keys.cipher_key.insert(keys.cipher_key.end(), b.begin(), b.begin() + 12);
            keys.iv.assign(16, 0);
        }
        keys.mac_key = sha1_of({wire::bytes_of("putty-private-key-file-mac-key"), secret});
        return keys;
    }
    if (!file.argon2) return keys;  // unencrypted version 3: the MAC key is empty
    const Argon2Parameters &argon2 = *file.argon2;
    SecretBytes derived(80);
    const int status = argon2_hash(argon2.passes, argon2.memory_kib, argon2.parallelism, passphrase.data(),
                                   passphrase.size(), argon2.salt.data(), argon2.salt.size(), derived.data(),
                                   derived.size(), nullptr, 0, argon2.type, ARGON2_VERSION_13);
    if (status != ARGON2_OK) {
        return make_error(fmt::format("Argon2 key derivation failed: {}", argon2_error_message(status)));
    }
    keys.cipher_key.assign(derived.begin(), derived.begin() + 32);
    keys.iv.assign(derived.begin() + 32, derived.begin() + 48);
    keys.mac_key.assign(derived.begin() + 48, derived.end());
    return keys;
}

Result<SecretBytes> decrypt(SecretBytes data, const DerivedKeys &keys) {
    if (data.size() % 16 != 0) return make_error("PuTTY key file's private part is not whole cipher blocks");
    SecretBytes plain(data.size() + 16);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int written = 0;
    int final_written = 0;
    const bool done =
        EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, keys.cipher_key.data(), keys.iv.data()) == 1 &&
        EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
        EVP_DecryptUpdate(context, plain.data(), &written, data.data(), static_cast<int>(data.size())) == 1 &&
        EVP_DecryptFinal_ex(context, plain.data() + written, &final_written) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!done) return make_error("PuTTY key file could not be decrypted");
    // NOLINTNEXTLINE(bugprone-misplaced-widening-cast): both counts are at most the input's int-sized length
    plain.resize(static_cast<std::size_t>(written + final_written));
    return plain;
}

bool mac_matches(const PuttyFile &file, const SecretBytes &private_blob, const DerivedKeys &keys) {
    SecretBytes covered;
    wire::put_string(covered, file.algorithm);
    wire::put_string(covered, file.encryption);
    wire::put_string(covered, file.comment);
    wire::put_string(covered, wire::Span(file.public_blob));
    wire::put_string(covered, wire::Span(private_blob));
    const EVP_MD *digest = file.version == 2 ? EVP_sha1() : EVP_sha256();
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_size = 0;
    // HMAC with an empty key (an unencrypted version 3 file) still needs a non-null key pointer.
    static constexpr std::uint8_t no_key = 0;
    if (HMAC(digest, keys.mac_key.empty() ? &no_key : keys.mac_key.data(), static_cast<int>(keys.mac_key.size()),
             covered.data(), covered.size(), mac.data(), &mac_size) == nullptr) {
        return false;
    }
    return mac_size == file.mac.size() && CRYPTO_memcmp(mac.data(), file.mac.data(), mac_size) == 0;
}

// The private part of "openssh-key-v1": the key type's fields in OpenSSH's order, from the public
// blob and PuTTY's private blob.
Result<void> put_openssh_key_fields(SecretBytes &out, std::string_view algorithm, wire::Span public_blob,
                                    wire::Span private_blob) {
    const auto malformed = [&] { return make_error(fmt::format("PuTTY key file's {} key is malformed", algorithm)); };
    wire::Reader pub(public_blob);
    wire::Reader priv(private_blob);
    const auto type = pub.string();
    if (!type || wire::text_of(*type) != algorithm) return malformed();
    wire::put_string(out, algorithm);
    if (algorithm == "ssh-rsa") {
        const auto e = pub.string(), n = pub.string();
        const auto d = priv.string(), p = priv.string(), q = priv.string(), iqmp = priv.string();
        if (!pub.ok() || !priv.ok()) return malformed();
        for (const auto field : {*n, *e, *d, *iqmp, *p, *q}) wire::put_string(out, field);
    } else if (algorithm == "ssh-ed25519") {
        const auto public_key = pub.string();
        const auto private_key = priv.string();
        if (!pub.ok() || !priv.ok() || public_key->size() != 32 || private_key->size() != 32) return malformed();
        wire::put_string(out, *public_key);
        SecretBytes seed_and_public(private_key->begin(), private_key->end());
        seed_and_public.insert(seed_and_public.end(), public_key->begin(), public_key->end());
        wire::put_string(out, wire::Span(seed_and_public));
    } else if (algorithm.starts_with("ecdsa-sha2-")) {
        const auto curve = pub.string(), point = pub.string();
        const auto exponent = priv.string();
        if (!pub.ok() || !priv.ok()) return malformed();
        for (const auto field : {*curve, *point, *exponent}) wire::put_string(out, field);
    } else if (algorithm == "ssh-dss") {
        const auto p = pub.string(), q = pub.string(), g = pub.string(), y = pub.string();
        const auto x = priv.string();
        if (!pub.ok() || !priv.ok()) return malformed();
        for (const auto field : {*p, *q, *g, *y, *x}) wire::put_string(out, field);
    } else {
        return make_error(fmt::format("PuTTY key file holds a {} key, which is not supported", algorithm));
    }
    return runtime::ok();
}

}  // namespace

Result<SecretBytes> openssh_key_text(std::string_view algorithm, wire::Span public_blob, wire::Span private_blob,
                                     std::string_view comment) {
    SecretBytes section;
    std::array<std::uint8_t, 4> check{};
    RAND_bytes(check.data(), static_cast<int>(check.size()));
    section.insert(section.end(), check.begin(), check.end());
    section.insert(section.end(), check.begin(), check.end());
    if (auto fields = put_openssh_key_fields(section, algorithm, public_blob, private_blob); !fields) {
        return fields.error();
    }
    wire::put_string(section, comment);
    for (std::uint8_t pad = 1; section.size() % 8 != 0; ++pad) section.push_back(pad);

    SecretBytes blob;
    constexpr std::string_view magic{"openssh-key-v1\0", 15};
    blob.insert(blob.end(), magic.begin(), magic.end());
    wire::put_string(blob, "none");
    wire::put_string(blob, "none");
    wire::put_string(blob, "");
    wire::put_uint32(blob, 1);
    wire::put_string(blob, public_blob);
    wire::put_string(blob, wire::Span(section));

    SecretBytes base64(4 * ((blob.size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(base64.data(), blob.data(), static_cast<int>(blob.size()));
    SecretBytes armoured;
    const auto append = [&](std::string_view text) { armoured.insert(armoured.end(), text.begin(), text.end()); };
    append("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    for (int at = 0; at < length; at += 70) {
        append(std::string_view(reinterpret_cast<const char *>(base64.data()) + at,
                                static_cast<std::size_t>(std::min(70, length - at))));
        append("\n");
    }
    append("-----END OPENSSH PRIVATE KEY-----\n");
    armoured.push_back(0);
    return armoured;
}

bool is_putty_key(std::string_view text) { return text.starts_with(header_prefix); }

Result<SecretBytes> putty_key_to_openssh(std::string_view text, std::optional<std::string_view> passphrase) {
    auto file = read_putty_file(text);
    if (!file) return file.error();
    const bool encrypted = file->encryption != "none";
    if (encrypted && !passphrase) return make_error("the PuTTY key file is encrypted and no passphrase was given");
    auto keys = derive_keys(*file, encrypted ? *passphrase : std::string_view{});
    if (!keys) return keys.error();
    auto private_blob = decode_base64<SecretBytes>(file->private_base64);
    if (!private_blob) return make_error("PuTTY key file has an unreadable private key");
    if (encrypted) {
        auto plain = decrypt(std::move(*private_blob), *keys);
        if (!plain) return plain.error();
        private_blob = std::move(*plain);
    }
    if (!mac_matches(*file, *private_blob, *keys)) {
        return make_error(encrypted ? "wrong passphrase for the PuTTY key file (or the file is damaged)"
                                    : "the PuTTY key file is damaged (its MAC does not match)");
    }
    return openssh_key_text(file->algorithm, wire::Span(file->public_blob), wire::Span(*private_blob), file->comment);
}

}  // namespace morvex::db
