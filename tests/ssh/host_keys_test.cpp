// The host-key record on real files under a scratch HOME, with real keys from ssh-keygen: the
// fingerprint form, the mismatch text, the strict lookup, the first-use recording (mode 0600, and
// through links to where the file lies), the refusal that leaves the file alone, and lines
// recorded concurrently that are never lost.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "db/ssh_tunnel/base64.hpp"
#include "db/ssh_tunnel/known_host_lines.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "ssh/host_key_fixture.hpp"
#include "util/log.hpp"

namespace morvex::db::testing {
namespace {

namespace fs = std::filesystem;
using morvex::testing::read_bytes;
using morvex::testing::write_bytes;

// Each test runs on a fresh HOME. check() makes a new verifier every time, so the file is the only
// thing that carries over from one check to the next, and the latest verifier stays in verifier_
// so that its slot can be read afterwards. The keys are made once for the suite and are only read.
class HostKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keys_ = new KeySet(); }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }
    static const KeySet &keys() { return *keys_; }

    fs::path data() const { return home_.path() / ".morvex"; }
    fs::path file() const { return data() / "known_hosts"; }

    // Runs one whole check and waits for its answer. The pointer handed out through kept aims into
    // verifier_, so it speaks for the latest check only and must not outlive the test.
    bool check(const std::string &host, std::uint16_t port, const GeneratedKey &key, HostKeyVerifier **kept = nullptr) {
        verifier_.emplace(file(), host, port);
        if (kept != nullptr) *kept = &*verifier_;
        return runtime::block_on(runtime_, verifier_->check_server_key(key.key));
    }

    // Keeps the order of the keys, because the lookup tests compare whole lists and expect file
    // order.
    static std::vector<std::string> fingerprints(const std::vector<SshPublicKey> &found) {
        std::vector<std::string> texts;
        for (const auto &key : found) texts.push_back(key_fingerprint(key));
        return texts;
    }

    // gtest builds a new fixture object for each test, so a key set shared by the suite has to be
    // static.
    inline static KeySet *keys_ = nullptr;
    // Several workers let checks that are spawned together overlap, which the last test of this
    // class needs.
    runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 4}};
    morvex::testing::TempDir home_;
    // The order of these members matters: home_ must exist before its path is used here, and
    // members are destroyed in reverse, so the verifier goes first and HOME is released before the
    // directory object and the runtime.
    morvex::testing::ScopedHome scoped_home_{home_.path()};
    std::optional<HostKeyVerifier> verifier_;
};

TEST_F(HostKeysTest, FingerprintsAreThoseSshKeygenPrints) {
    for (const auto *key : {&keys().ed25519, &keys().ecdsa, &keys().rsa}) {
        SCOPED_TRACE(key->key.type_name);
        const auto fingerprint = key_fingerprint(key->key);
        EXPECT_EQ(fingerprint, key->keygen_fingerprint);
        // "SHA256:" takes 7 characters and a 32-byte digest takes 43 in Base64 without padding,
        // since 256 bits fill 42 groups of six and part of one more: 7 + 43 = 50.
        EXPECT_EQ(fingerprint.size(), 50u);
    }
}

TEST(SshBase64, DecodingIsStrictButSkipsLineBreaks) {
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    // In "Zm9vYg==" the last group holds 12 bits for one byte, so its four low bits must be zero.
    // "g" is 100000 in binary and passes; "h" is 100001, leaves a one behind and is refused.
    // Otherwise two texts would stand for the same bytes.
    const Case cases[] = {
        {"", ""},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9v\r\nYmE=\n", "fooba"},
        {"Zm9vYg", std::nullopt},  // padding is required
        {"Zm9vYg=", std::nullopt},
        {"Zm9vYh==", std::nullopt},   // bits past the last byte must be zero
        {"Zm9v YmE=", std::nullopt},  // a blank is no line break
        {"Zm9-YmE=", std::nullopt},   // the URL-safe alphabet is another one
        {"Zg==Zg==", std::nullopt},
        {"====", std::nullopt},
    };
    // The comparison is between optionals, so the empty text has to give an empty string, which
    // differs from the nullopt of a failure.
    for (const auto &c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
    // Lengths 0 to 4 go through every padding: none for 0 and 3 bytes, two signs for 1 and 4, one
    // sign for 2.
    for (const std::string bytes : {"", "f", "fo", "foo", "foob"}) {
        EXPECT_EQ(decode_base64(encode_base64(bytes)), bytes);
    }
    EXPECT_EQ(encode_base64("fo", Base64Padding::Without), "Zm8");
}

TEST_F(HostKeysTest, ThePathLiesInTheDataDirectoryOfHome) {
    // No path is passed in, so this shows that the default follows HOME, here the one set by
    // scoped_home_.
    const auto path = known_hosts_path();
    ASSERT_TRUE(path.ok()) << path.message();
    EXPECT_EQ(*path, home_.path() / ".morvex" / "known_hosts");
}

TEST_F(HostKeysTest, TheMismatchTextIsCompactJsonInItsFixedOrder) {
    struct Case {
        const char *label;
        SshHostKeyMismatch mismatch;
        std::string expected;
    };
    // The initialisers follow the order host, port, fingerprint, path, which is also the order of
    // the JSON keys. In the second case the quote and the backslash are escaped, the newline gets
    // its short escape, byte 1 gets the four-digit form, and the ë stays as plain UTF-8.
    const Case cases[] = {
        {"port 22",
         {"db", 22, "SHA256:abc", "/home/u/.morvex/known_hosts"},
         R"(ssh_host_key_mismatch:{"host":"db","port":22,"fingerprint":"SHA256:abc","knownHostsPath":"/home/u/.morvex/known_hosts"})"},
        {"escapes and non-ASCII",
         {"h\"st\\", 2222, "SHA256:x", "C:\\Users\\Zoë\n\x01"},
         "ssh_host_key_mismatch:{\"host\":\"h\\\"st\\\\\",\"port\":2222,\"fingerprint\":\"SHA256:x\","
         "\"knownHostsPath\":\"C:\\\\Users\\\\Zoë\\n\\u0001\"}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.mismatch.message(), c.expected);
        // The error carries the very same text, so whoever receives only the error can still read
        // the JSON out of it.
        EXPECT_EQ(c.mismatch.to_error().message, c.expected);
    }
}

TEST_F(HostKeysTest, TheFirstConnectionRecordsTheKeyPrivatelyAndSilently) {
    util::log::ScopedCapture log;
    EXPECT_TRUE(check("db", 22, keys().ed25519));
    // The file begins with an empty line because a new file has no LF at its end, and the append
    // puts one before its own line in that case.
    EXPECT_EQ(read_bytes(file()), "\ndb " + keys().ed25519.public_text() + "\n");
    EXPECT_EQ(morvex::testing::mode_of(data()), 0700u);
    EXPECT_EQ(morvex::testing::mode_of(file()), 0600u);

    // Port 2222 is a name of its own, so an RSA key there is a first use and no mismatch with the
    // Ed25519 key of port 22. The third check finds its line and must add nothing, which is why
    // the text below holds two entries.
    EXPECT_TRUE(check("db", 2222, keys().rsa));
    EXPECT_TRUE(check("db", 22, keys().ed25519)) << "a recorded key is accepted";
    EXPECT_EQ(read_bytes(file()),
              "\ndb " + keys().ed25519.public_text() + "\n[db]:2222 " + keys().rsa.public_text() + "\n");
    EXPECT_TRUE(log.records().empty());
    // OpenSSH reads the record back: each name finds its own line.
    for (const std::string name : {"db", "[db]:2222"}) {
        const auto found = morvex::testing::run_program({"ssh-keygen", "-F", name, "-f", file().string()});
        EXPECT_EQ(found.exit_status, 0) << name << ": " << found.output;
    }
}

TEST_F(HostKeysTest, AnotherKeyIsRefusedWithTheMismatchAndTheFileLeftAlone) {
    ASSERT_TRUE(check("db", 2222, keys().ed25519));
    const auto before = read_bytes(file());
    util::log::ScopedCapture log;
    HostKeyVerifier *verifier = nullptr;
    // One presented key shares the type of the recorded one and the other does not. Both are
    // refused: once a host has a recorded key, a key of a new algorithm is no first use either.
    for (const auto *presented : {&keys().other_ed25519, &keys().rsa}) {
        SCOPED_TRACE(presented->key.type_name);
        EXPECT_FALSE(check("db", 2222, *presented, &verifier));
        const auto mismatch = verifier->slot()->take();
        ASSERT_TRUE(mismatch.has_value());
        EXPECT_EQ(*mismatch, (SshHostKeyMismatch{"db", 2222, presented->keygen_fingerprint, file().string()}));
        // The doubled braces are fmt's escape for single ones. The path goes in as it is, which
        // equals the JSON form only while it holds no character that JSON escapes.
        EXPECT_EQ(
            mismatch->message(),
            fmt::format(R"(ssh_host_key_mismatch:{{"host":"db","port":2222,"fingerprint":"{}","knownHostsPath":"{}"}})",
                        presented->keygen_fingerprint, file().string()));
        EXPECT_FALSE(verifier->slot()->take().has_value()) << "the slot is taken once";
        EXPECT_EQ(read_bytes(file()), before);
    }
    // Each refusal logs one error, in the order of the loop, so the first record speaks of
    // other_ed25519.
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, util::log::Level::Error);
    EXPECT_EQ(records[0].target, "morvex_lib::db::ssh_tunnel");
    EXPECT_EQ(records[0].message, "SSH host key for db:2222 does not match the recorded one (no recorded key matches). "
                                  "New fingerprint: " +
                                      keys().other_ed25519.keygen_fingerprint);
}

// This lookup decides whether a key is accepted and is stricter than line_matches_host, which
// ignores letter case and blanks around the line and takes tabs as separators. A line can
// therefore be removable by the commands and still count for nothing here.
TEST_F(HostKeysTest, TheLookupReadsLinesStrictly) {
    const auto &ed = keys().ed25519;
    const auto &ec = keys().ecdsa;
    const std::string ed_line = ed.public_text();
    struct Case {
        const char *label;
        std::string text;
        std::string host;
        std::uint16_t port;
        std::vector<std::string> expected;  // fingerprints, in file order
    };
    // Port 22 is found only under the bare name and other ports only under the bracketed one. The
    // text with two algorithms has no final LF, so an unfinished last line must count too. A
    // damaged key is passed over on another host's line, whereas on a matching line it makes the
    // lookup fail.
    const std::vector<Case> cases = {
        {"bare host for port 22", "db " + ed_line + "\n", "db", 22, {ed.keygen_fingerprint}},
        {"bare host is not port 2222", "db " + ed_line + "\n", "db", 2222, {}},
        {"bracketed port 22 is not port 22", "[db]:22 " + ed_line + "\n", "db", 22, {}},
        {"bracketed port", "[db]:2222 " + ed_line + "\n", "db", 2222, {ed.keygen_fingerprint}},
        {"second name of the hosts field", "web,db " + ed_line + "\n", "db", 22, {ed.keygen_fingerprint}},
        {"two algorithms in file order",
         "db " + ed_line + "\nother " + ec.public_text() + "\ndb " + ec.public_text(),
         "db",
         22,
         {ed.keygen_fingerprint, ec.keygen_fingerprint}},
        {"capital letter differs", "DB " + ed_line + "\n", "db", 22, {}},
        {"tabs are no separators", "db\t" + ed.key.type_name + "\t" + ed.base64 + "\n", "db", 22, {}},
        {"leading blank", " db " + ed_line + "\n", "db", 22, {}},
        {"comment naming the host", "#db " + ed_line + "\n", "db", 22, {}},
        {"marker line", "@revoked db " + ed_line + "\n", "db", 22, {}},
        {"CR LF line end and a comment", "db " + ed_line + " me@there\r\n", "db", 22, {ed.keygen_fingerprint}},
        {"damaged line of another host",
         "other " + ed.key.type_name + " !!!\ndb " + ed_line + "\n",
         "db",
         22,
         {ed.keygen_fingerprint}},
        {"wildcards are plain text", "d* " + ed_line + "\n", "db", 22, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        write_bytes(file(), c.text);
        const auto found = recorded_host_keys(c.host, c.port, file());
        // Finding nothing is a success with an empty list. The verifier needs that difference,
        // since an empty list means first use and an error means refusal.
        ASSERT_TRUE(found.ok()) << found.message();
        EXPECT_EQ(fingerprints(*found), c.expected);
    }
}

TEST_F(HostKeysTest, HashedNamesWrittenByOpenSshAreFound) {
    const auto &ed = keys().ed25519;
    // A hashed name cannot be compared as text: the lookup has to hash the name it seeks, "db" or
    // "[db]:2222", with the salt of each line.
    const auto hashed = hashed_by_keygen(home_.path(),
                                         "db " + ed.public_text() + "\n[db]:2222 " + keys().rsa.public_text() + "\n");
    // Without this guard, names left in plain text would also be found and the test would prove
    // nothing about hashes.
    ASSERT_TRUE(hashed.starts_with("|1|")) << hashed;
    write_bytes(file(), hashed);
    const auto port22 = recorded_host_keys("db", 22, file());
    ASSERT_TRUE(port22.ok()) << port22.message();
    EXPECT_EQ(fingerprints(*port22), std::vector<std::string>{ed.keygen_fingerprint});
    const auto port2222 = recorded_host_keys("db", 2222, file());
    ASSERT_TRUE(port2222.ok()) << port2222.message();
    EXPECT_EQ(fingerprints(*port2222), std::vector<std::string>{keys().rsa.keygen_fingerprint});
    // The sought name is hashed as given, so "DB" yields another hash and stays unknown, just as
    // in the plain lines.
    const auto other = recorded_host_keys("DB", 22, file());
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(other->empty());
}

// A record that cannot be read must not pass for an empty one, or the presented key would be taken
// as a first use, accepted and recorded with nothing to compare it to.
TEST_F(HostKeysTest, AnUnreadableRecordRefusesEveryConnectionToTheHost) {
    const auto &ed = keys().ed25519;
    struct Case {
        const char *label;
        std::string text;  // empty: a directory in the file's place, or a pipe
        bool pipe = false;
    };
    // The unknown key is well formed: a four-byte length of 11 and the 11 letters of its name, 15
    // bytes in all, with the size given because the text starts with zero bytes. The byte that is
    // not UTF-8 sits on another host's line and still spoils the whole file.
    const Case cases[] = {
        {"damaged key on a matching line", "db " + ed.key.type_name + " AAAA!!!!\n"},
        {"key of an unknown algorithm",
         "db ssh-unknown " + morvex::db::encode_base64(std::string("\0\0\0\x0bssh-unknown", 15)) + "\n"},
        {"a line that is not UTF-8", "other x y\xff\ndb " + ed.public_text() + "\n"},
        {"a directory", ""},
        {"a pipe, which no check waits on", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A directory or pipe left by the case before would stand in the way of the next one, and
        // mkfifo fails on a name that exists.
        fs::remove_all(data());
        if (c.pipe) {
            fs::create_directories(data());
            ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
        } else if (c.text.empty()) {
            fs::create_directories(file());
        } else {
            write_bytes(file(), c.text);
        }
        // Called before the capture begins, so that the single record counted below comes from the
        // verifier.
        EXPECT_FALSE(recorded_host_keys("db", 22, file()).ok());
        util::log::ScopedCapture log;
        HostKeyVerifier *verifier = nullptr;
        EXPECT_FALSE(check("db", 22, ed, &verifier));
        const auto mismatch = verifier->slot()->take();
        ASSERT_TRUE(mismatch.has_value());
        // No recorded key could be read, so the mismatch reports the key the server presented.
        EXPECT_EQ(mismatch->fingerprint, ed.keygen_fingerprint);
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_TRUE(log.records()[0].message.find("(could not read recorded keys: ") != std::string::npos)
            << log.records()[0].message;
        // Only the text cases have bytes to compare; reading the pipe here would block.
        if (!c.text.empty()) {
            EXPECT_EQ(read_bytes(file()), c.text);
        }
    }
}

TEST_F(HostKeysTest, AppendingAddsAnLfOnlyWhereTheFileLacksOne) {
    const auto line = "db " + keys().ed25519.public_text() + "\n";
    struct Case {
        const char *label;
        std::optional<std::string> before;
        std::string after;
    };
    // An empty file lacks a final LF just as "x y z" does, so it gets one in front of the new line
    // and ends up equal to a new file.
    const Case cases[] = {
        {"new file", std::nullopt, "\n" + line},
        {"empty file", "", "\n" + line},
        {"ends in LF", "x y z\n", "x y z\n" + line},
        {"no final LF", "x y z", "x y z\n" + line},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(data());
        if (c.before) write_bytes(file(), *c.before);
        ASSERT_TRUE(record_host_key("db", 22, keys().ed25519.key, file()).ok());
        EXPECT_EQ(read_bytes(file()), c.after);
        // This holds for the files that existed before the call as well as for the new one.
        EXPECT_EQ(morvex::testing::mode_of(file()), 0600u);
    }
}

TEST_F(HostKeysTest, ALinkedFileIsRecordedWhereItLiesAndStaysLinked) {
    const auto line = "db " + keys().ed25519.public_text() + "\n";
    const auto elsewhere = home_.path() / "dotfiles";
    struct Case {
        const char *label;
        std::vector<std::pair<fs::path, fs::path>> links;  // each link and what it points at
        std::optional<std::string> before;                 // of the file at the end of the links
        fs::path written;
    };
    // A relative target counts from the directory of its link: "../dotfiles/known_hosts" starts in
    // .morvex, and "second" lies beside "first". In the last case the link dangles, and recording
    // has to create the file at its far end.
    const Case cases[] = {
        {"absolute", {{file(), elsewhere / "known_hosts"}}, "x y z\n", elsewhere / "known_hosts"},
        {"relative", {{file(), "../dotfiles/known_hosts"}}, "x y z\n", elsewhere / "known_hosts"},
        {"a chain", {{file(), elsewhere / "first"}, {elsewhere / "first", "second"}}, "x y z\n", elsewhere / "second"},
        {"to no file yet", {{file(), elsewhere / "known_hosts"}}, std::nullopt, elsewhere / "known_hosts"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(data());
        fs::remove_all(elsewhere);
        fs::create_directories(data());
        fs::create_directories(elsewhere);
        for (const auto &[link, points_at] : c.links) fs::create_symlink(points_at, link);
        if (c.before) write_bytes(c.written, *c.before);
        ASSERT_TRUE(record_host_key("db", 22, keys().ed25519.key, file()).ok());
        // Without earlier text the new file starts with its empty line; otherwise the old text
        // ends in LF and the line follows directly.
        EXPECT_EQ(read_bytes(c.written), c.before.value_or("\n") + line);
        for (const auto &[link, points_at] : c.links) {
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            // The stored target is compared unresolved, so a relative link must stay relative.
            EXPECT_EQ(fs::read_symlink(link), points_at);
        }
        EXPECT_EQ(morvex::testing::mode_of(c.written), 0600u);
    }

    fs::remove_all(data());
    fs::create_directories(data());
    // The target is relative to the link's own directory and so names the link itself. Following
    // it never reaches a file, and recording must give up with an error and leave the link in
    // place.
    fs::create_symlink("known_hosts", file());
    EXPECT_FALSE(record_host_key("db", 22, keys().ed25519.key, file()).ok()) << "a link to itself";
    EXPECT_TRUE(fs::is_symlink(file()));
}

TEST_F(HostKeysTest, TheRecordedTypeIsTheKeysOwnNotTheSignatureAlgorithm) {
    // An RSA key can be presented under the name of a signature algorithm, while its blob still
    // says "ssh-rsa". The line has to take its type from the blob, or the two would disagree
    // within one line.
    const SshPublicKey presented{"rsa-sha2-256", keys().rsa.key.blob};
    ASSERT_TRUE(record_host_key("db", 22, presented, file()).ok());
    EXPECT_EQ(read_bytes(file()), "\ndb " + keys().rsa.public_text() + "\n");
    const auto found = recorded_host_keys("db", 22, file());
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_EQ(fingerprints(*found), std::vector<std::string>{keys().rsa.keygen_fingerprint});
}

TEST_F(HostKeysTest, AKeyThatCannotBeRecordedIsAcceptedWithAWarning) {
    // With a plain file in its place the directory cannot be made. The lookup has to treat this as
    // no record yet, unlike an unreadable record, so the key is accepted and only the recording
    // fails.
    write_bytes(data(), "a file where the data directory belongs");
    util::log::ScopedCapture log;
    EXPECT_TRUE(check("db", 22, keys().ed25519));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, util::log::Level::Warn);
    EXPECT_TRUE(records[0].message.starts_with("Failed to record SSH host key for db: ")) << records[0].message;
    EXPECT_EQ(read_bytes(data()), "a file where the data directory belongs");
}

TEST_F(HostKeysTest, KeysRecordedAtTheSameTimeAreAllKept) {
    constexpr int hosts = 24;
    std::vector<HostKeyVerifier> verifiers;
    // All verifiers are built before the first check is spawned, because a growing vector moves
    // its elements and a running check still uses its own.
    for (int index = 0; index < hosts; ++index) verifiers.emplace_back(file(), fmt::format("host{}", index), 22);
    std::vector<std::future<bool>> checks;
    for (const auto &verifier : verifiers) {
        // co_spawn starts the check and returns at once with a future, so many checks reach the
        // same file together.
        checks.push_back(boost::asio::co_spawn(runtime_.executor(), verifier.check_server_key(keys().ed25519.key),
                                               boost::asio::use_future));
    }
    // Waiting for every future also ensures that all writes are done before the file is read.
    for (auto &accepted : checks) EXPECT_TRUE(accepted.get());
    const auto text = read_bytes(file());
    for (int index = 0; index < hosts; ++index) {
        // The LF in front ties the match to the start of a line. It works for the first entry too,
        // because a new file opens with an empty line.
        EXPECT_NE(text.find(fmt::format("\nhost{} {}\n", index, keys().ed25519.public_text())), std::string::npos)
            << index;
    }
    // 24 entries and the empty first line make 25 LFs, so a line written twice or a stray blank
    // line would show.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), hosts + 1);
}

}  // namespace
}  // namespace morvex::db::testing
