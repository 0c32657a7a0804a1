// The known-hosts commands and their line functions, with real keys from ssh-keygen: tables of
// lines for the loose matching, parsing and both removals; then list_known_hosts and
// forget_known_host through the real dispatcher on real files under a scratch HOME, the forget
// after a refused key, and forgets racing the recording of new keys without losing a line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "commands/command_fixture.hpp"
#include "db/ssh_tunnel/known_host_lines.hpp"
#include "runtime/block_on.hpp"
#include "ssh/host_key_fixture.hpp"
#include "util/json_store.hpp"

namespace morvex::db::testing {
namespace {

namespace fs = std::filesystem;
using morvex::testing::read_bytes;
using morvex::testing::write_bytes;

// Keys shared by every test of this file, made once.
const KeySet &keys() {
    // Made on first use and never deleted, so the references returned by ed_fp() and rsa_fp() stay
    // valid, and the directory of the set can serve hashed_by_keygen in any test.
    static const auto *made = new KeySet();
    return *made;
}
std::string ed() { return keys().ed25519.public_text(); }
const std::string &ed_fp() { return keys().ed25519.keygen_fingerprint; }
const std::string &rsa_fp() { return keys().rsa.keygen_fingerprint; }
std::string rsa() { return keys().rsa.public_text(); }

// Loose matching picks the lines to remove, so it accepts forms that the strict lookup passes
// over, such as capitals, tabs and blanks around the line.
TEST(KnownHostLines, LinesMatchAHostLoosely) {
    const auto hashed = hashed_by_keygen(keys().directory.path(), "db " + ed() + "\n[db]:2222 " + ed() + "\n");
    // The hashed text has two lines in the order given. The first is cut before its LF, while the
    // second keeps the LF that ends the file and must match all the same.
    const auto hashed_22 = hashed.substr(0, hashed.find('\n'));
    const auto hashed_2222 = hashed.substr(hashed.find('\n') + 1);
    struct Case {
        const char *label;
        std::string line;
        std::string host;
        std::uint16_t port;
        bool matches;
    };
    // A bracketed port 22 matches nothing, because port 22 is sought under the bare name alone. A
    // malformed hash counts as no match and is no error. A line with nothing but the name still
    // matches, which allows a broken line to be removed together with its host.
    const std::vector<Case> cases = {
        {"plain", "db " + ed(), "db", 22, true},
        {"blanks around, capitals, tab", "  DB\t" + ed() + "  ", "db", 22, true},
        {"second of several names", "web,Db " + ed(), "db", 22, true},
        {"bracketed port", "[db]:2222 " + ed(), "db", 2222, true},
        {"bracketed port sought as 22", "[db]:22 " + ed(), "db", 22, false},
        {"bare name sought with a port", "db " + ed(), "db", 2222, false},
        {"hashed port 22", hashed_22, "db", 22, true},
        {"hashed, other host", hashed_22, "web", 22, false},
        {"hashed bracketed", hashed_2222, "db", 2222, true},
        {"hashed bracketed sought as 22", hashed_2222, "db", 22, false},
        {"hashed without a second bar", "|1|c2FsdA== " + ed(), "db", 22, false},
        {"hashed with undecodable hash", "|1|c2FsdA==|!!! " + ed(), "db", 22, false},
        {"comment", "# db " + ed(), "db", 22, false},
        {"marker", "@revoked db " + ed(), "db", 22, false},
        {"blank", "   ", "db", 22, false},
        {"no wildcards", "d? " + ed(), "db", 22, false},
        {"longer name", "dbx " + ed(), "db", 22, false},
        {"a name alone", "db", "db", 22, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(line_matches_host(c.line, c.host, c.port), c.matches);
    }
}

TEST(KnownHostLines, HostFieldsGiveTheFirstHostAndItsPort) {
    using Parsed = std::optional<std::pair<std::string, std::uint16_t>>;
    struct Case {
        std::string field;
        Parsed expected;
    };
    // The port must fit 16 bits, so 65535 passes and 65536 does not. Everything after the bracket
    // and colon has to be the port: a second bracketed name makes the field unreadable, while
    // "db,web" is simply cut at the comma.
    const Case cases[] = {
        {"db", std::pair{std::string("db"), 22}},
        {"db,web", std::pair{std::string("db"), 22}},
        {"[db]:2222", std::pair{std::string("db"), 2222}},
        {"[db]:+2222", std::pair{std::string("db"), 2222}},
        {"[::1]:65535", std::pair{std::string("::1"), 65535}},
        {"[db]:65536", std::nullopt},
        {"[db]:", std::nullopt},
        {"[db]", std::nullopt},
        {"[db]:2x", std::nullopt},
        {"[db]:-1", std::nullopt},
        {"[db]:2222,[web]:2222", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(parse_host_field(c.field), c.expected) << c.field;
}

TEST(KnownHostLines, ListableLinesAndTheirFingerprints) {
    const auto hashed = hashed_by_keygen(keys().directory.path(), "db " + ed() + "\n");
    const auto hashed_line = hashed.substr(0, hashed.find('\n'));
    const auto &key = keys().ed25519;
    struct Case {
        const char *label;
        std::string line;
        std::optional<KnownHostEntry> entry;
        std::optional<std::string> fingerprint;
    };
    // The two functions differ on purpose-made rows: a hashed line and one with two bracketed
    // names give no entry to list, yet they have a fingerprint, so they can still be removed by
    // it. The key type is taken as written, while the fingerprint comes from the key bytes alone,
    // which is why "SSH-Whatever" keeps that of the Ed25519 key.
    const std::vector<Case> cases = {
        {"plain", "db " + ed(), KnownHostEntry{"db", 22, "ssh-ed25519", ed_fp()}, ed_fp()},
        {"bracketed, comment after", " [db]:2222\t" + ed() + " me@host",
         KnownHostEntry{"db", 2222, "ssh-ed25519", ed_fp()}, ed_fp()},
        {"key type as written", "db SSH-Whatever " + key.base64, KnownHostEntry{"db", 22, "SSH-Whatever", ed_fp()},
         ed_fp()},
        {"first of two names", "db,web " + rsa(), KnownHostEntry{"db", 22, "ssh-rsa", rsa_fp()}, rsa_fp()},
        {"two bracketed names", "[db]:2222,[web]:2222 " + ed(), std::nullopt, ed_fp()},
        {"hashed", hashed_line, std::nullopt, ed_fp()},
        {"comment", "#db " + ed(), std::nullopt, std::nullopt},
        {"marker", "@cert-authority db " + ed(), std::nullopt, std::nullopt},
        {"blank", "", std::nullopt, std::nullopt},
        {"two fields", "db ssh-ed25519", std::nullopt, std::nullopt},
        {"key not Base64", "db ssh-ed25519 AAAA@@@@", std::nullopt, std::nullopt},
        {"key not a key", "db ssh-ed25519 " + encode_base64("not a key"), std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parse_known_host_line(c.line), c.entry);
        EXPECT_EQ(line_fingerprint(c.line), c.fingerprint);
    }
}

// Both removals work on whole lines. A line shared by several hosts, such as "web,DB", goes
// entirely, and web loses that record too.
TEST(KnownHostLines, RemovalsRebuildTheTextWithoutTheHostsLines) {
    const auto hashed = hashed_by_keygen(keys().directory.path(), "db " + ed() + "\n");
    const auto hashed_db = hashed.substr(0, hashed.find('\n'));
    const std::string db_ed = "db " + ed();
    const std::string db_rsa = "db " + rsa();
    const std::string web_db_ed = "web,DB " + ed();
    const std::string db2222_ed = "[db]:2222 " + ed();
    const std::string other = "web " + ed();
    struct Case {
        const char *label;
        std::string text;
        std::optional<std::string> fingerprint;  // none: every key of db:22
        std::string expected;
    };
    // A fingerprint that no line of the host and port carries removes all their keys; without
    // "SHA256:", cut off by substr(7), it counts as such a one. The line ends come out as if the
    // kept lines were joined with LF and a final LF added only to a text that lacks one and is not
    // empty: a line and two empty ones join to a text that already ends in LF, so one of three is
    // lost, and a single empty line joins to nothing.
    const std::vector<Case> cases = {
        {"one key's lines, hashed and shared ones too",
         "# keep\n" + db_ed + "\n" + db_rsa + "\n" + hashed_db + "\n" + web_db_ed + "\n" + db2222_ed + "\n" + other +
             "\n",
         ed_fp(), "# keep\n" + db_rsa + "\n" + db2222_ed + "\n" + other + "\n"},
        {"the same key twice", db_ed + "\n" + db_ed + "\n" + other + "\n", ed_fp(), other + "\n"},
        {"fingerprint with blanks and a repeated prefix", db_ed + "\n" + db_rsa + "\n", "  SHA256:" + ed_fp() + " ",
         db_rsa + "\n"},
        {"unrecorded fingerprint removes every key of the host and port",
         db_ed + "\n" + hashed_db + "\n" + db_rsa + "\n" + db2222_ed + "\n", keys().other_ed25519.keygen_fingerprint,
         db2222_ed + "\n"},
        {"fingerprint without its prefix removes every key", db_ed + "\n" + db_rsa + "\n" + other + "\n",
         ed_fp().substr(7), other + "\n"},
        {"every key", db_ed + "\n" + db_rsa + "\n@revoked db x\n\n" + other + "\n", std::nullopt,
         "@revoked db x\n\n" + other + "\n"},
        {"only lines of the host: empty", db_ed + "\n" + db_rsa + "\n", std::nullopt, ""},
        {"the file the program creates keeps its empty first line", "\n" + db_ed + "\n" + other + "\n", std::nullopt,
         "\n" + other + "\n"},
        {"its only entry removed leaves it empty", "\n" + db_ed + "\n", std::nullopt, ""},
        {"CR LF becomes LF, a final LF is added", other + "\r\n" + db_ed + "\r\nlast", std::nullopt,
         other + "\nlast\n"},
        {"one of several final LFs is lost", other + "\n\n\n", std::nullopt, other + "\n\n"},
        {"a lone CR stays", "a\rb\n" + db_ed + "\n", std::nullopt, "a\rb\n"},
        {"a broken line of the host goes with every key", "db broken\n" + other + "\n", std::nullopt, other + "\n"},
        {"a broken line of the host stays when one key goes", "db broken\n" + db_ed + "\n", ed_fp(), "db broken\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // No fingerprint in a case selects the removal of every key, which is a function of its
        // own.
        const auto result = c.fingerprint ? remove_host_key_lines(c.text, "db", 22, *c.fingerprint)
                                          : remove_host_lines(c.text, "db", 22);
        EXPECT_EQ(result, c.expected);
    }
}

// The commands receive no path and find the file through HOME, so scoped_home_ is what leads them
// to file(). Both helpers go through the dispatcher and return its answer as text that starts with
// "ok: " or "error: ".
class KnownHostsCommandsTest : public commands::testing::CommandTest {
protected:
    fs::path file() const { return home_.path() / ".morvex" / "known_hosts"; }

    std::string list() { return text(call("list_known_hosts", "{}")); }
    std::string forget(const std::string &arguments) { return text(call("forget_known_host", arguments)); }
    // Host and fingerprint are put into the JSON unescaped, so callers may pass only values
    // without quotes, backslashes or control characters.
    std::string forget(const std::string &host, std::uint16_t port, const std::string &fingerprint) {
        return forget(fmt::format(R"({{"host":"{}","port":{},"fingerprint":"{}"}})", host, port, fingerprint));
    }
    // The verifier belongs to the caller, who can take the mismatch from its slot after the check;
    // each call replaces it with a new one.
    bool check(const std::string &host, std::uint16_t port, const SshPublicKey &key, HostKeyVerifier &verifier) {
        verifier = HostKeyVerifier(file(), host, port);
        return runtime::block_on(runtime_, verifier.check_server_key(key));
    }
    // A file that is replaced by a new one gets another inode, so an equal number before and after
    // shows that no replacement took place. stat follows links and so reports on the target.
    static ino_t inode_of(const fs::path &path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    }

    morvex::testing::TempDir home_;
    morvex::testing::ScopedHome scoped_home_{home_.path()};
};

TEST_F(KnownHostsCommandsTest, ListingGivesOneEntryPerListableLine) {
    // A missing file is an empty list and no error.
    EXPECT_EQ(list(), "ok: []");
    // The empty line, the comment and the malformed hashed line are skipped without spoiling the
    // rest. Equal lines are not merged, so the first key of db appears twice, in file order.
    write_bytes(file(),
                "\n# comment\ndb " + ed() + "\n[db]:2222 " + rsa() + "\ndb " + ed() + "\n|1|x|y " + ed() + "\n");
    EXPECT_EQ(list(),
              fmt::format("ok: [{{\"host\":\"db\",\"port\":22,\"keyType\":\"ssh-ed25519\",\"fingerprint\":\"{0}\"}},"
                          "{{\"host\":\"db\",\"port\":2222,\"keyType\":\"ssh-rsa\",\"fingerprint\":\"{1}\"}},"
                          "{{\"host\":\"db\",\"port\":22,\"keyType\":\"ssh-ed25519\",\"fingerprint\":\"{0}\"}}]",
                          ed_fp(), rsa_fp()));
}

TEST_F(KnownHostsCommandsTest, ListingTakesNoLock) {
    write_bytes(file(), "db " + ed() + "\n");
    // The lock is held by the test while list() runs. A listing that asked for it would wait for
    // ever, since the only release comes after the answer.
    auto held = runtime::block_on(runtime_, util::store_lock().lock());
    EXPECT_TRUE(list().starts_with("ok: [{\"host\":\"db\"")) << "answered while store_lock is held";
    held.unlock();
}

TEST_F(KnownHostsCommandsTest, UnreadableFilesAreReportedByBothCommands) {
    enum class Kind { Text, Directory, Pipe };
    struct Case {
        const char *label;
        Kind kind;
        std::optional<std::string> content;  // for Kind::Text
        std::string error;
    };
    const Case cases[] = {
        {"not UTF-8", Kind::Text, "db " + ed() + "\n\xff\xfe\n",
         "error: Failed to read known_hosts: stream did not contain valid UTF-8"},
        {"a directory", Kind::Directory, std::nullopt, "error: Failed to read known_hosts: Is a directory"},
        // Waiting for a writer would hold store_lock, and with it every store, for ever.
        {"a pipe", Kind::Pipe, std::nullopt, "error: Failed to read known_hosts: not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the case before left, which may be a directory or a pipe; the parent
        // directory has to be made because a new HOME has none.
        fs::remove_all(file());
        fs::create_directories(file().parent_path());
        if (c.kind == Kind::Text) write_bytes(file(), *c.content);
        if (c.kind == Kind::Directory) fs::create_directories(file());
        if (c.kind == Kind::Pipe) {
            ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
        }
        EXPECT_EQ(list(), c.error);
        // Both commands must give the same error, and forget must give up before it writes, as the
        // comparison of the bytes shows.
        EXPECT_EQ(forget("db", 22, ed_fp()), c.error);
        if (c.content) {
            EXPECT_EQ(read_bytes(file()), *c.content);
        }
    }
}

TEST_F(KnownHostsCommandsTest, ForgettingRewritesTheFileOnlyWhenItsTextChanges) {
    EXPECT_EQ(forget("db", 22, ed_fp()), "ok: null");
    EXPECT_FALSE(fs::exists(home_.path() / ".morvex")) << "a forget on a missing file creates nothing";

    // Starts with the empty line that a file created by the program has, so the rewrites must
    // carry it along.
    const std::string kept = "\nweb " + ed() + "\n";
    write_bytes(file(), kept + "db " + ed() + "\ndb " + rsa() + "\n");
    // The host is matched without regard to case, and a recorded fingerprint removes just its own
    // key: the RSA line of the same host stays.
    EXPECT_EQ(forget("DB", 22, ed_fp()), "ok: null");
    EXPECT_EQ(read_bytes(file()), kept + "db " + rsa() + "\n");
    EXPECT_EQ(morvex::testing::mode_of(file()), 0600u);

    // Taken after the rewrite above, so that it belongs to the file as it now lies there.
    const auto inode = inode_of(file());
    EXPECT_EQ(forget("nobody", 22, ed_fp()), "ok: null");
    EXPECT_EQ(inode_of(file()), inode) << "an unchanged text is not written";

    // With allKeys the last line of db goes, whatever the fingerprint says, and the other host's
    // line stays.
    EXPECT_EQ(forget(R"({"host":"db","port":22,"fingerprint":"whatever","allKeys":true})"), "ok: null");
    EXPECT_EQ(read_bytes(file()), kept);

    write_bytes(file(), "web " + ed() + "\r\n");
    // A null allKeys is taken like a missing one. No line matches here, but the rebuilt text has
    // LF where the file had CR LF, so it differs and is written.
    EXPECT_EQ(forget(R"({"host":"db","port":22,"fingerprint":"","allKeys":null})"), "ok: null");
    EXPECT_EQ(read_bytes(file()), "web " + ed() + "\n") << "CR LF endings are rewritten even when no line goes";
}

TEST_F(KnownHostsCommandsTest, ALinkedFileIsRewrittenWhereItLiesAndStaysLinked) {
    const auto target = home_.path() / "dotfiles" / "known_hosts";
    fs::create_directories(target.parent_path());
    fs::create_directories(file().parent_path());
    // The relative target counts from .morvex, the directory of the link.
    fs::create_symlink("../dotfiles/known_hosts", file());
    write_bytes(target, "db " + ed() + "\nweb " + ed() + "\n");
    EXPECT_EQ(forget("db", 22, ed_fp()), "ok: null");
    // Putting the new text in place of the link itself would leave a plain file here and the old
    // text in dotfiles.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(read_bytes(target), "web " + ed() + "\n");
}

TEST_F(KnownHostsCommandsTest, AFailedWriteLeavesTheFileAsItWas) {
    const std::string before = "db " + ed() + "\nweb " + ed() + "\nmore " + rsa() + "\n";
    write_bytes(file(), before);
    std::string answer;
    {
        // The two lines that remain exceed 64 bytes by far: an Ed25519 key alone takes 80
        // characters in its text form. The write therefore fails part of the way. The limit covers
        // only the call, so the reads and reports below run without it.
        const morvex::testing::ScopedFileSizeLimit limit(64);
        answer = forget("db", 22, ed_fp());
    }
    EXPECT_EQ(answer, "error: Failed to write known_hosts: File too large");
    EXPECT_EQ(read_bytes(file()), before);
    // The directory may hold the lock file and the record, and no half-written file from the
    // failed attempt.
    EXPECT_EQ(morvex::testing::names_in(file().parent_path()), (std::set<std::string>{".lock", "known_hosts"}));
}

TEST_F(KnownHostsCommandsTest, ArgumentsThatCannotBeReadAreRefused) {
    struct Case {
        std::string arguments;
        std::string error;
    };
    const Case cases[] = {
        {R"({"port":22,"fingerprint":""})",
         "error: invalid args `host` for command `forget_known_host`: command forget_known_host missing required key host"},
        {R"({"host":"db","fingerprint":""})",
         "error: invalid args `port` for command `forget_known_host`: command forget_known_host missing required key port"},
        {R"({"host":"db","port":22})",
         "error: invalid args `fingerprint` for command `forget_known_host`: command forget_known_host missing required key "
         "fingerprint"},
    };
    for (const auto &c : cases) EXPECT_EQ(forget(c.arguments), c.error) << c.arguments;
    // The first two ports lie just outside the 16-bit range on either side and must be refused,
    // not wrapped to 0 or 65535. The third gives allKeys a string where a boolean is expected.
    // Only the start of the message is compared.
    for (const auto *bad :
         {R"({"host":"db","port":65536,"fingerprint":""})", R"({"host":"db","port":-1,"fingerprint":""})",
          R"({"host":"db","port":22,"fingerprint":"","allKeys":"yes"})"}) {
        EXPECT_TRUE(forget(bad).starts_with("error: invalid args `")) << bad;
    }
}

// The fingerprint sent to forget is that of the refused key, which the file does not hold. The
// removal then falls back to every key of that host and port, so the old key goes and the next
// check is a first use again.
TEST_F(KnownHostsCommandsTest, AfterARefusedKeyForgettingItsFingerprintLetsTheNewKeyBeRecorded) {
    HostKeyVerifier verifier(file(), "db", 2222);
    ASSERT_TRUE(check("db", 2222, keys().ed25519.key, verifier));
    // A second entry for the same host on another port, which the forget below must not touch.
    ASSERT_TRUE(check("db", 22, keys().rsa.key, verifier));
    ASSERT_FALSE(check("db", 2222, keys().other_ed25519.key, verifier));
    const auto mismatch = verifier.slot()->take();
    ASSERT_TRUE(mismatch.has_value());

    EXPECT_EQ(forget(mismatch->host, mismatch->port, mismatch->fingerprint), "ok: null");
    EXPECT_TRUE(check("db", 2222, keys().other_ed25519.key, verifier));
    // The RSA line now comes first: the old line of port 2222 was removed and the new one appended
    // at the end.
    EXPECT_EQ(list(),
              fmt::format("ok: [{{\"host\":\"db\",\"port\":22,\"keyType\":\"ssh-rsa\",\"fingerprint\":\"{}\"}},"
                          "{{\"host\":\"db\",\"port\":2222,\"keyType\":\"ssh-ed25519\",\"fingerprint\":\"{}\"}}]",
                          rsa_fp(), keys().other_ed25519.keygen_fingerprint));
}

// A forget reads the whole file and writes it anew, so a key appended between these two steps
// would vanish unless recording and forgetting exclude each other.
TEST_F(KnownHostsCommandsTest, KeysRecordedWhileForgetsRunAreNeverLost) {
    constexpr int hosts = 24;
    std::string seeded;
    for (int index = 0; index < hosts; ++index) seeded += fmt::format("gone{} {}\n", index, ed());
    write_bytes(file(), seeded);
    std::vector<HostKeyVerifier> verifiers;
    // As no check may run while the vector still grows, all verifiers are made beforehand.
    for (int index = 0; index < hosts; ++index) verifiers.emplace_back(file(), fmt::format("host{}", index), 22);
    std::vector<std::future<bool>> checks;
    std::vector<std::string> forgets;
    for (int index = 0; index < hosts; ++index) {
        // The check runs on the workers while forget() is called from this thread, so each round
        // sets an append against a rewrite.
        checks.push_back(boost::asio::co_spawn(
            runtime_.executor(), verifiers[index].check_server_key(keys().ed25519.key), boost::asio::use_future));
        // Each forget removes a line of its own, so each one rewrites the whole file.
        forgets.push_back(forget(fmt::format("gone{}", index), 22, ed_fp()));
    }
    for (auto &accepted : checks) EXPECT_TRUE(accepted.get());
    for (const auto &answer : forgets) EXPECT_EQ(answer, "ok: null");
    const auto text = read_bytes(file());
    for (int index = 0; index < hosts; ++index) {
        // No LF is sought in front of the name here: once the seeded lines are gone, a recorded
        // host stands on the very first line. The blank after the number keeps host1 apart from
        // host10.
        EXPECT_NE(text.find(fmt::format("host{} {}\n", index, ed())), std::string::npos) << index;
    }
    // Every seeded line must be gone as well, so a recording must not bring back text that a
    // forget had removed.
    EXPECT_EQ(text.find("gone"), std::string::npos);
}

}  // namespace
}  // namespace morvex::db::testing
