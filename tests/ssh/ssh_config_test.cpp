// The SSH configuration lookup: host patterns, the parser over small configuration texts (Host
// blocks, first value wins, "=" forms, unsupported directives flagged), and ssh_config_lookup
// through the real dispatcher against a fixture ~/.ssh/config under a scratch HOME, answered before
// the dispatcher returns; a missing file and a directory in its place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/command_fixture.hpp"
#include "db/ssh_tunnel/ssh_config.hpp"
#include "dispatch/answer_recorder.hpp"
#include "platform/test_files.hpp"

namespace morvex::db::testing {
namespace {

namespace fs = std::filesystem;

// A pattern has to cover the alias from end to end: "*" takes any run of characters, also an empty
// one, and "?" takes exactly one. Letter case does not count on either side.
TEST(SshConfig, HostPatternsMatchWholeAliasesByWildcard) {
    struct Case {
        std::string pattern;
        std::string alias;
        bool matches;
    };
    // For "*a" against "baaa" the star has to stretch to "baa"; stopping at the first "a" would
    // leave two letters over. "*.example.com" keeps its dot, so the bare "example.com" fails. The
    // bytes c3 9f are one letter in UTF-8, yet "db?" does not match "db" plus that letter, because
    // "?" stands for one byte.
    const Case cases[] = {
        {"*", "", true},
        {"*", "db", true},
        {"", "", true},
        {"", "a", false},
        {"?", "a", true},
        {"?", "", false},
        {"DB", "db", true},
        {"db", "dbx", false},
        {"dbx", "db", false},
        {"a*c", "abbbc", true},
        {"a*c", "abcd", false},
        {"a?c", "abbc", false},
        {"abc*", "abc", true},
        {"*a", "baaa", true},
        {"a*b*c", "aXbYbZc", true},
        {"*.example.com", "db.example.com", true},
        {"*.example.com", "example.com", false},
        {"*.EXAMPLE.com", "db.example.COM", true},
        {"\xc3\x9f", "\xc3\x9f", true},
        {"db?", "db\xc3\x9f", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(host_pattern_matches(c.pattern, c.alias), c.matches) << c.pattern << " / " << c.alias;
    }
}

// Gives each test its own HOME, so both the location of the configuration and the expansion of "~"
// depend on the scratch directory and not on the user's real files.
class SshConfigTest : public commands::testing::CommandTest {
protected:
    // Only the path is built here; neither .ssh nor config exists until a test creates it.
    fs::path config() const { return home_.path() / ".ssh" / "config"; }

    // The answer, and whether it was given before the dispatcher returned.
    std::pair<std::string, bool> lookup(const std::string &arguments) {
        auto recorder = std::make_shared<dispatch::testing::AnswerRecorder>();
        auto parsed = records::parse_json_text(arguments);
        EXPECT_TRUE(parsed.ok()) << arguments;
        dispatch::CommandCall command{"ssh_config_lookup", records::CommandPayload{std::move(*parsed)},
                                      recorder->responder()};
        EXPECT_TRUE(dispatcher_->invoke_handler(std::move(command)));
        // Has to be sampled before the wait below, or an answer that came late would count as
        // immediate too.
        const bool at_once = recorder->answers().size() == 1;
        // Lets a late answer still arrive, so that a test can report its text as well as its
        // lateness.
        EXPECT_TRUE(recorder->wait_for(1));
        return {text(recorder->answers().front()), at_once};
    }

    // Declared before scoped_home_, which takes its path: members are initialised in this order
    // and destroyed in reverse, so the directory outlives the HOME setting that points to it.
    morvex::testing::TempDir home_;
    morvex::testing::ScopedHome scoped_home_{home_.path()};
};

// Builds an expected entry with its fields in the order of SshConfigEntry. An absent optional
// means the configuration gave no usable value, while an empty string means the keyword stood
// there without one.
SshConfigEntry entry(std::string alias, std::optional<std::string> host_name, std::optional<std::uint16_t> port,
                     std::optional<std::string> user, std::optional<std::string> identity_file, bool flagged) {
    return SshConfigEntry{std::move(alias), std::move(host_name),     port,
                          std::move(user),  std::move(identity_file), flagged};
}

// Uses the fixture although it calls the parser directly, because "~/" in an IdentityFile is
// expected to become the scratch home.
TEST_F(SshConfigTest, TheParserAppliesMatchingBlocksFirstValueWins) {
    const std::string prod = "Host prod\n    HostName prod.example.com\n    User deploy\n    Port 2222\n";
    // Serves in two roles: as a field it means no value, and as the whole expected result it means
    // that no entry comes back at all.
    const auto none = std::nullopt;
    struct Case {
        const char *label;
        std::string text;
        std::string alias;
        std::optional<SshConfigEntry> expected;
    };
    // In the row with two blocks, HostName "one" comes first and stays; "Port x" is no number and
    // does not use up the slot, so the later 22 counts. 65536 is one above the largest 16-bit port
    // and is dropped. After a Match line values are ignored until the next matching Host: HostName
    // m is lost, Port 2200 is kept, and the entry is flagged. The byte-order mark spoils the
    // keyword Host, so "User u" counts as standing before any block and applies to db.
    const std::vector<Case> cases = {
        {"a plain block", prod, "prod", entry("prod", "prod.example.com", 2222, "deploy", none, false)},
        {"alias in capitals keeps the file's spelling", prod, "PROD",
         entry("prod", "prod.example.com", 2222, "deploy", none, false)},
        {"no block for the alias", prod, "other", none},
        {"a wildcard suffix", "Host *.corp.example\n  User corp\n", "db.corp.example",
         entry("db.corp.example", none, none, "corp", none, false)},
        {"negated name, any case", "Host * !bastion\n  User all\n", "BASTION", none},
        {"negated name, another alias", "Host * !bastion\n  User all\n", "db",
         entry("db", none, none, "all", none, false)},
        {"the first plain pattern names the entry", "Host !nope *.x Primary secondary\n", "secondary",
         entry("Primary", none, none, none, none, false)},
        {"before any Host line, then a block", "User first\nHost db\n  User second\n", "db",
         entry("db", none, none, "first", none, false)},
        {"two matching blocks, port not a number",
         "Host db\n HostName one\nHost d*\n HostName two\n Port x\n Port 22\n", "db",
         entry("db", "one", 22, none, none, false)},
        {"quoted identity file under home", "Host db\n IdentityFile \"~/.ssh/id_db\"\n", "db",
         entry("db", none, none, none, (home_.path() / ".ssh" / "id_db").string(), false)},
        {"identity file quotes and tokens", "Host db\n IdentityFile '\"/keys/%h\"'\n", "db",
         entry("db", none, none, none, "/keys/%h", false)},
        {"host name and user taken literally", "Host db\n HostName \"%h.x\"\n User u # not a comment\n", "db",
         entry("db", "\"%h.x\"", none, "u # not a comment", none, false)},
        {"a Match line for other hosts", "Host other\n User o\nMatch all\n User m\n", "db",
         entry("db", none, none, none, none, true)},
        {"lines after Match wait for the next matching Host",
         "Host db\n User a\nMatch all\n HostName m\nHost db\n Port 2200\n", "db",
         entry("db", none, 2200, "a", none, true)},
        {"ProxyJump in a matching block", "Host db\n ProxyJump jump\n", "db",
         entry("db", none, none, none, none, true)},
        {"ProxyCommand in another block", "Host other\n ProxyCommand nc %h %p\nHost db\n User u\n", "db",
         entry("db", none, none, "u", none, false)},
        {"Include before any Host line", "include other.conf\n", "db", entry("db", none, none, none, none, true)},
        {"a Host line without patterns", "Host\n User u\n", "db", none},
        {"values left empty", "Host db\n HostName\n User\n IdentityFile\n Port\n", "db",
         entry("db", "", none, "", "", false)},
        {"a block without directives", "Host db\n Compression yes\n", "db", entry("db", none, none, none, none, false)},
        {"keyword joined by =", "Host db\nport=2201\n", "db", entry("db", none, 2201, none, none, false)},
        {"= between blanks, odd case", "Host db\npOrT = 2201\n", "db", entry("db", none, 2201, none, none, false)},
        {"two blanks and =", "Host db\nPort  =2201\n", "db", entry("db", none, 2201, none, none, false)},
        {"tab and repeated =", "Host=db\nPort\t==2201\n", "db", entry("db", none, 2201, none, none, false)},
        {"port with a plus", "Host db\nPort +2201\n", "db", entry("db", none, 2201, none, none, false)},
        {"port too large", "Host db\nPort 65536\n", "db", entry("db", none, none, none, none, false)},
        {"CR LF line ends", "Host db\r\n  User u\r\n", "db", entry("db", none, none, "u", none, false)},
        {"a byte-order mark hides the first Host line", "\xEF\xBB\xBFHost other\nUser u\n", "db",
         entry("db", none, none, "u", none, false)},
        {"comments and blank lines", "# Host db\n\n   # User x\nHost db\n", "db",
         entry("db", none, none, none, none, false)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Compares the optionals themselves, so an entry without values, as for "Compression yes",
        // is not mistaken for no entry.
        EXPECT_EQ(parse_ssh_config(c.text, c.alias), c.expected);
    }
}

TEST_F(SshConfigTest, TheCommandReadsTheUsersConfigurationAtOnce) {
    // The User line stands before any Host line and so reaches each alias looked up below,
    // including those that match no block.
    morvex::testing::write_bytes(config(), "User everyone\n"
                                           "Host prod production\n"
                                           "    HostName prod.example.com\n"
                                           "    Port 2222\n"
                                           "    IdentityFile ~/.ssh/prod\n"
                                           "Host *.corp !jump.corp\n"
                                           "    ProxyJump jump.corp\n");
    // The answer names the entry "prod" even when asked for "Production", since prod is the first
    // plain pattern of its Host line. The "~" arrives already expanded.
    const std::string prod = R"({"alias":"prod","hostName":"prod.example.com","port":2222,"user":"everyone",)"
                             R"("identityFile":")" +
                             (home_.path() / ".ssh" / "prod").string() + R"(","hasUnsupportedDirectives":false})";
    struct Case {
        std::string arguments;
        std::string answer;
    };
    // "db.corp" matches "*.corp" and is flagged for its ProxyJump; "jump.corp" is negated there,
    // so it keeps only the general user and no flag. Blanks around an alias are trimmed, and an
    // alias of blanks alone gives null although the general User line would otherwise apply. A
    // missing key is an error, not null.
    const Case cases[] = {
        {R"({"alias":"prod"})", "ok: " + prod},
        {R"({"alias":"  Production\t"})", "ok: " + prod},
        {R"({"alias":"db.corp"})",
         R"(ok: {"alias":"db.corp","hostName":null,"port":null,"user":"everyone","identityFile":null,)"
         R"("hasUnsupportedDirectives":true})"},
        {R"({"alias":"jump.corp"})",
         R"(ok: {"alias":"jump.corp","hostName":null,"port":null,"user":"everyone","identityFile":null,)"
         R"("hasUnsupportedDirectives":false})"},
        {R"({"alias":"   "})", "ok: null"},
        {R"({})", "error: invalid args `alias` for command `ssh_config_lookup`: command ssh_config_lookup missing "
                  "required key alias"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto [answer, at_once] = lookup(c.arguments);
        EXPECT_EQ(answer, c.answer);
        // Checked for the error and the null answers too, not just for found entries.
        EXPECT_TRUE(at_once) << "answered before the dispatcher returned";
    }
}

// Takes the file through its states in turn, each step building on the one before. Absence is an
// ordinary null answer, while something present but unreadable is an error that names the path.
TEST_F(SshConfigTest, AMissingOrUnreadableConfigurationFile) {
    EXPECT_EQ(lookup(R"({"alias":"prod"})").first, "ok: null") << "no .ssh directory";
    // Creates .ssh alone, which separates a missing file from a missing directory.
    fs::create_directories(config().parent_path());
    EXPECT_EQ(lookup(R"({"alias":"prod"})").first, "ok: null") << "no config file";

    // Makes a directory with the name of the file.
    fs::create_directories(config());
    EXPECT_EQ(lookup(R"({"alias":"prod"})").first, "error: Failed to read " + config().string() + ": Is a directory");

    // The empty directory has to go first, because a file cannot be written under a name it still
    // holds.
    fs::remove(config());
    morvex::testing::write_bytes(config(), "Host prod\n  User \xff\n");
    // The byte ff never occurs in UTF-8. It spoils the whole file, even though the Host line
    // before it is sound and matches the alias.
    EXPECT_EQ(lookup(R"({"alias":"prod"})").first,
              "error: Failed to read " + config().string() + ": stream did not contain valid UTF-8");

    // The lookup runs on the window's thread: a pipe without a writer must not stop it.
    fs::remove(config());
    // Needs the name to be free, since mkfifo fails on an existing path; the assertion stops the
    // test before a lookup that would not meet a pipe.
    ASSERT_EQ(::mkfifo(config().c_str(), 0600), 0);
    // A plain blocking open for reading would wait here for a writer that never comes, so a
    // regression would show as a hanging test, not as a wrong text.
    EXPECT_EQ(lookup(R"({"alias":"prod"})").first,
              "error: Failed to read " + config().string() + ": not a regular file");
}

}  // namespace
}  // namespace morvex::db::testing
