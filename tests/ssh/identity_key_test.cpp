// Loading identity files made by the real ssh-keygen in every format the decoder must read, and
// the exact read and decode failures (with and without the "supply the passphrase" suffix).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

#include "db/ssh_tunnel/identity_key.hpp"
#include "platform/program_run.hpp"
#include "platform/test_files.hpp"

namespace morvex::db {
namespace {

using testing::TempDir;

constexpr const char *passphrase = "a passphrase";
constexpr const char *missing_passphrase_suffix = " (key may be encrypted; supply the passphrase)";

// Each test makes its own key files in its own directory, which goes away with the fixture.
class IdentityKeyTest : public ::testing::Test {
protected:
    // A key made by ssh-keygen; `format` is "" for OpenSSH's own, or "PEM" / "PKCS8".
    std::string make_key(const std::string &name, const std::string &type, const std::string &format,
                         const std::string &key_passphrase) {
        std::string path = (dir_ / name).string();
        // The passphrase is always given with -N, even when it is empty, since ssh-keygen would
        // otherwise ask for one and wait.
        std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N", key_passphrase, "-C", name, "-f", path};
        if (!format.empty()) argv.insert(argv.end(), {"-m", format});
        const auto run = testing::run_program(argv);
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a string. After a failed run the path is still returned, and loading it
        // then fails in the test.
        EXPECT_EQ(run.exit_status, 0) << run.output;
        return path;
    }

    TempDir dir_;
};

TEST_F(IdentityKeyTest, DecodesEveryKeyFormatWithAndWithoutPassphrase) {
    struct Case {
        const char *label;
        const char *type;
        const char *format;
        bool encrypted;
        enum ssh_keytypes_e expected_type;
    };
    // No key size is passed, so the ECDSA rows rely on ssh-keygen's default curve, P-256.
    const Case cases[] = {
        {"openssh ed25519", "ed25519", "", false, SSH_KEYTYPE_ED25519},
        {"openssh ed25519 encrypted", "ed25519", "", true, SSH_KEYTYPE_ED25519},
        {"openssh rsa", "rsa", "", false, SSH_KEYTYPE_RSA},
        {"openssh ecdsa", "ecdsa", "", false, SSH_KEYTYPE_ECDSA_P256},
        {"pem rsa (PKCS#1)", "rsa", "PEM", false, SSH_KEYTYPE_RSA},
        {"pem rsa encrypted", "rsa", "PEM", true, SSH_KEYTYPE_RSA},
        {"pem ec (SEC1)", "ecdsa", "PEM", false, SSH_KEYTYPE_ECDSA_P256},
        {"pkcs8 rsa", "rsa", "PKCS8", false, SSH_KEYTYPE_RSA},
        {"pkcs8 ec encrypted", "ecdsa", "PKCS8", true, SSH_KEYTYPE_ECDSA_P256},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The counter gives each case a new file name; ssh-keygen asks before it overwrites an
        // existing key.
        const auto path = make_key("key" + std::to_string(index++), c.type, c.format, c.encrypted ? passphrase : "");
        const auto key = load_identity_key(path,
                                           c.encrypted ? std::optional<std::string_view>(passphrase) : std::nullopt);
        ASSERT_TRUE(key.ok()) << key.message();
        EXPECT_EQ(ssh_key_type(key->get()), c.expected_type);
        // The type alone would also fit a public key, so this shows that the private part was
        // loaded.
        EXPECT_TRUE(ssh_key_is_private(key->get()));
    }
}

// Both failures share the prefix with the path, and only a call without a passphrase ends in the
// hint. All three encrypted formats must behave alike, although each is encoded differently.
TEST_F(IdentityKeyTest, WrongOrMissingPassphraseNamesTheFileAndOnlyAMissingOneGetsTheHint) {
    const auto openssh = make_key("openssh", "ed25519", "", passphrase);
    const auto pem = make_key("pem", "rsa", "PEM", passphrase);
    const auto pkcs8 = make_key("pkcs8", "ecdsa", "PKCS8", passphrase);
    for (const auto &path : {openssh, pem, pkcs8}) {
        SCOPED_TRACE(path);
        const std::string prefix = "Failed to decode SSH identity file " + path + ": ";

        const auto missing = load_identity_key(path, std::nullopt);
        ASSERT_FALSE(missing.ok());
        EXPECT_TRUE(missing.message().starts_with(prefix)) << missing.message();
        EXPECT_TRUE(missing.message().ends_with(missing_passphrase_suffix)) << missing.message();
        // Prefix and suffix alone would already satisfy the two checks above; the greater length
        // proves that the decoder's text stands between them.
        EXPECT_GT(missing.message().size(), prefix.size() + std::string(missing_passphrase_suffix).size());

        const auto wrong = load_identity_key(path, "not the passphrase");
        ASSERT_FALSE(wrong.ok());
        EXPECT_TRUE(wrong.message().starts_with(prefix)) << wrong.message();
        EXPECT_FALSE(wrong.message().ends_with(missing_passphrase_suffix)) << wrong.message();
        EXPECT_GT(wrong.message().size(), prefix.size()) << "the decoder's own text follows the colon";
        // The message may be shown or logged, so the passphrase that was tried must not appear in
        // it.
        EXPECT_EQ(wrong.message().find("not the passphrase"), std::string::npos);
    }
}

TEST_F(IdentityKeyTest, UnreadableFilesGiveTheReadErrorAndForeignTextTheDecodeError) {
    const auto key_text = testing::read_bytes(make_key("good", "ed25519", "", ""));
    const auto directory = dir_ / "a-directory";
    std::filesystem::create_directory(directory);
    const auto not_utf8 = dir_ / "latin1";
    // The byte 0xff never occurs in UTF-8, so this file already fails while being read, although a
    // good key follows.
    testing::write_bytes(not_utf8, "\xff\xfe" + key_text);
    const auto with_bom = dir_ / "bom";
    // A byte order mark is valid UTF-8, so the read succeeds. It is not trimmed like white space,
    // and the decoder then fails on it, as it does on "hello".
    testing::write_bytes(with_bom, "\xef\xbb\xbf" + key_text);
    const auto padded = dir_ / "padded";
    testing::write_bytes(padded, "\n \t" + key_text + "\n\n  ");
    const auto not_a_key = dir_ / "not-a-key";
    testing::write_bytes(not_a_key, "hello");
    const auto fifo = dir_ / "fifo";  // opening it to read would wait for a writer forever
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const auto &path : {(dir_ / "missing").string(), directory.string(), not_utf8.string(), fifo.string()}) {
        const auto key = load_identity_key(path, std::nullopt);
        ASSERT_FALSE(key.ok()) << path;
        // The whole message is compared: every read failure gives the same text and adds no
        // reason, whether the file is missing, a directory, not UTF-8 or a pipe.
        EXPECT_EQ(key.message(), "Failed to read SSH identity file " + path);
    }
    for (const auto &path : {with_bom.string(), not_a_key.string()}) {
        const auto key = load_identity_key(path, std::nullopt);
        ASSERT_FALSE(key.ok()) << path;
        // Only the start is compared, because the decoder's own words follow the colon.
        EXPECT_TRUE(key.message().starts_with("Failed to decode SSH identity file " + path + ": ")) << key.message();
    }
    EXPECT_TRUE(load_identity_key(padded.string(), std::nullopt).ok()) << "surrounding white space is ignored";
}

}  // namespace
}  // namespace morvex::db
