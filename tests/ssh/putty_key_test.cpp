// PuTTY key files made by puttygen (tests/ssh/fixtures, see make_putty_keys.sh): each must load
// to exactly the private key of its OpenSSH twin, and damaged, greedy or wrongly unlocked files
// must fail with the decode error.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/ssh_tunnel/identity_key.hpp"
#include "db/ssh_tunnel/putty_key.hpp"

namespace morvex::db {
namespace {

// Checks PuTTY key loading at two levels. The first two tests go through load_identity_key with
// files on disk, where the error carries the path and perhaps a hint; the last hands text straight
// to putty_key_to_openssh, so it sees the decoder's own message.
constexpr const char *passphrase = "correct horse";  // the one make_putty_keys.sh sets
// Follows the error whenever no passphrase was passed, whatever the decoder complained of: the MAC
// mismatch of tampered.ppk gets it too.
constexpr const char *missing_passphrase_suffix = " (key may be encrypted; supply the passphrase)";

std::string fixture(const std::string &name) { return std::string(MORVEX_SSH_FIXTURE_DIR) + "/" + name; }

TEST(PuttyKeyTest, EachFileLoadsTheSameKeyAsItsOpenSshTwin) {
    struct Case {
        const char *name;
        bool encrypted;
    };
    const Case cases[] = {
        {"rsa-v2", false},
        {"rsa-v2-encrypted", true},
        {"ed25519-v3", false},
        {"ed25519-v3-encrypted", true},  // Argon2id
        {"ecdsa-v3-encrypted", true},    // Argon2i
        {"ecdsa384-v2-encrypted", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The optional is spelled out because a plain pointer and std::nullopt have no common type
        // for the conditional.
        const auto putty = load_identity_key(fixture(std::string(c.name) + ".ppk"),
                                             c.encrypted ? std::optional<std::string_view>(passphrase) : std::nullopt);
        ASSERT_TRUE(putty.ok()) << putty.message();
        // The twin is read without a passphrase even where the .ppk is encrypted, so each .openssh
        // fixture has to be stored unencrypted.
        const auto twin = load_identity_key(fixture(std::string(c.name) + ".openssh"), std::nullopt);
        ASSERT_TRUE(twin.ok()) << twin.message();
        // Zero means equal, and SSH_KEY_CMP_PRIVATE includes the private parts; a match of the
        // public halves alone would not pass.
        EXPECT_EQ(ssh_key_cmp(putty->get(), twin->get(), SSH_KEY_CMP_PRIVATE), 0);
    }
}

TEST(PuttyKeyTest, RefusalsNameTheFileAndOnlyAMissingPassphraseGetsTheHint) {
    struct Case {
        const char *label;
        const char *file;
        std::optional<std::string_view> passphrase;
        const char *decoder_text;
    };
    // Each Argon2 row breaks a single limit. 4194304 KiB is 16 times the 262144 KiB allowed, while
    // its 2 passes make exactly the permitted total of 8388608 KiB. 8192 KiB is a modest size, but
    // 1025 passes make 8396800 KiB, one pass over that total.
    const Case cases[] = {
        {"v2 without passphrase", "rsa-v2-encrypted.ppk", std::nullopt,
         "the PuTTY key file is encrypted and no passphrase was given"},
        {"v3 without passphrase", "ed25519-v3-encrypted.ppk", std::nullopt,
         "the PuTTY key file is encrypted and no passphrase was given"},
        {"v2 wrong passphrase", "rsa-v2-encrypted.ppk", "horse correct",
         "wrong passphrase for the PuTTY key file (or the file is damaged)"},
        {"v3 wrong passphrase", "ecdsa-v3-encrypted.ppk", "horse correct",
         "wrong passphrase for the PuTTY key file (or the file is damaged)"},
        {"private part changed", "tampered.ppk", std::nullopt,
         "the PuTTY key file is damaged (its MAC does not match)"},
        {"Argon2 asks for 4 GiB", "greedy-argon2.ppk", passphrase,
         "PuTTY key file asks Argon2 for 4194304 KiB of memory, 2 passes and 1 lanes; at most 262144 KiB, 16 "
         "lanes and 8388608 KiB over all passes are allowed"},
        {"Argon2 asks for too many passes", "endless-argon2.ppk", passphrase,
         "PuTTY key file asks Argon2 for 8192 KiB of memory, 1025 passes and 1 lanes; at most 262144 KiB, 16 "
         "lanes and 8388608 KiB over all passes are allowed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = fixture(c.file);
        const auto key = load_identity_key(path, c.passphrase);
        ASSERT_FALSE(key.ok());
        EXPECT_EQ(key.message(), "Failed to decode SSH identity file " + path + ": " + c.decoder_text +
                                     (c.passphrase ? "" : missing_passphrase_suffix));
    }
}

TEST(PuttyKeyTest, TruncatedOrForeignFilesAreRefusedNotTrusted) {
    const std::string header = "PuTTY-User-Key-File-3: ssh-ed25519\n";
    // Each text goes wrong at a later point than a bare header or in a different field. The count
    // of 4000000000 still fits an unsigned 32-bit number, so parsing it as a number is not enough
    // to refuse it; the next row promises 3 lines and gives one.
    const struct {
        const char *label;
        std::string text;
    } cases[] = {
        {"header only", header},
        {"unknown version", "PuTTY-User-Key-File-1: ssh-rsa\nEncryption: none\n"},
        {"unknown cipher", header + "Encryption: aes128-ctr\n"},
        {"line count too large", header + "Encryption: none\nComment: c\nPublic-Lines: 4000000000\n"},
        {"public lines missing", header + "Encryption: none\nComment: c\nPublic-Lines: 3\nAAAA\n"},
        {"bad base64", header + "Encryption: none\nComment: c\nPublic-Lines: 1\n!!!!\nPrivate-Lines: 0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto converted = putty_key_to_openssh(c.text, std::nullopt);
        ASSERT_FALSE(converted.ok());
        // The prefix also tells the refusals apart: the texts for a missing passphrase, a wrong
        // one or a MAC mismatch begin differently, so these inputs have to fail on their format.
        EXPECT_TRUE(converted.message().starts_with("PuTTY key file")) << converted.message();
    }
}

}  // namespace
}  // namespace morvex::db
