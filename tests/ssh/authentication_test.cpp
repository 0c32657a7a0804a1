// Authentication against the real OpenSSH test server: each method's success and every failure
// text, with keys made by ssh-keygen (the server's client keys) and agents of the test's own.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "agent_support.hpp"
#include "db/ssh_tunnel/agent_authentication.hpp"
#include "db/ssh_tunnel/authentication.hpp"
#include "db/ssh_tunnel/host_keys.hpp"
#include "db/ssh_tunnel/ssh_session.hpp"
#include "platform/ssh_agent.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/test_servers.hpp"
#include "util/log.hpp"

namespace morvex::db {
namespace {

using namespace std::chrono_literals;
using testing::SshServer;

// Followed by the server's method list this makes the whole message. Both parts are plain C
// strings, so one must become a std::string before they are joined.
constexpr const char *rejected_prefix = "SSH authentication rejected by server. Methods still available: ";
constexpr const char *server_methods = "{password, publickey}";

// Tests call authenticate or authenticate_with_agent_at, which block the test thread on a
// coroutine. Each call opens a new session, so a failed attempt leaves nothing behind for the next
// one.
class AuthenticationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to stay ahead of the next statement, which dereferences the server without a check
        // of its own.
        MORVEX_REQUIRE_SSH_SERVER();
        server_ = *testing::ssh_server();
    }

    // Fills in where to connect and as whom; password and key path keep their defaults until a
    // test sets them.
    records::ConnectionConfig config(records::SshAuthMethod method) const {
        records::ConnectionConfig config;
        config.ssh_enabled = true;
        config.ssh_host = server_.host;
        config.ssh_port = server_.port;
        config.ssh_user = server_.user;
        config.ssh_auth_method = method;
        return config;
    }

    Result<void> authenticate(const records::ConnectionConfig &config) {
        return runtime::block_on(runtime_, authenticate_over_new_session(config));
    }

    // The default limit is ample for agents that answer; tests with a stalling agent pass 1 s
    // instead.
    Result<void> authenticate_with_agent_at(const std::string &socket_path,
                                            std::chrono::steady_clock::duration limit = 30s) {
        return runtime::block_on(runtime_, agent_over_new_session(socket_path, limit));
    }

    // Reads the public half, so a key with a passphrase needs none here. The 50 characters are
    // "SHA256:" (7) and the 43 base64 characters that a 32-byte digest takes without padding.
    // Output without a fingerprint gives an empty string.
    std::string fingerprint_of(const std::string &private_key_path) const {
        const auto run = testing::run_program({"ssh-keygen", "-l", "-E", "sha256", "-f", private_key_path + ".pub"});
        const auto start = run.output.find("SHA256:");
        return start == std::string::npos ? std::string{} : run.output.substr(start, 50);
    }

    // The OpenSSH key at `path` as a PKCS#8 PEM file, written by Python's cryptography package
    // (as `openssl genpkey` writes one); encrypted when a passphrase is given.
    std::string pkcs8_copy(const std::string &path, const std::string &name, const std::string &passphrase) const {
        std::string copy = (home_.path() / name).string();
        // Under -c the script's arguments start at sys.argv[1]: source, target, passphrase. An
        // empty passphrase selects no encryption. The source is loaded with no password, so it
        // must itself be unencrypted.
        const auto run = testing::run_program(
            {"python3", "-c",
             "import sys\n"
             "from cryptography.hazmat.primitives import serialization as s\n"
             "key = s.load_ssh_private_key(open(sys.argv[1], 'rb').read(), None)\n"
             "crypt = s.BestAvailableEncryption(sys.argv[3].encode()) if sys.argv[3] else s.NoEncryption()\n"
             "open(sys.argv[2], 'wb').write(key.private_bytes(s.Encoding.PEM, s.PrivateFormat.PKCS8, crypt))\n",
             path, copy, passphrase});
        EXPECT_EQ(run.exit_status, 0) << run.output;
        return copy;
    }

    // Both coroutines take their arguments by value, so that the coroutine frame owns them across
    // suspensions.
    Task<void> authenticate_over_new_session(records::ConnectionConfig config);
    Task<void> agent_over_new_session(std::string socket_path, std::chrono::steady_clock::duration limit);

    SshServer server_;
    testing::TempDir home_;
    // Must be declared after home_, whose path it is built from; members are destroyed in reverse,
    // so the home setting ends before its directory does.
    testing::ScopedHome scoped_home_{home_.path()};
    runtime::Runtime runtime_{{.worker_threads = 2, .blocking_threads = 4}};
};

// A session to the test server with its key exchange done, ready for authentication.
boost::asio::awaitable<Result<std::shared_ptr<SshSession>>> connected_session(const SshServer &server) {
    boost::asio::ip::tcp::socket socket(co_await boost::asio::this_coro::executor);
    boost::system::error_code error;
    // make_address parses numeric addresses only and throws on a host name. redirect_error puts a
    // failed connect into `error` instead of throwing, so it can be returned as a Result.
    co_await socket.async_connect({boost::asio::ip::make_address(server.host), server.port},
                                  boost::asio::redirect_error(boost::asio::use_awaitable, error));
    if (error) co_return make_error("test: TCP connect failed: " + error.message());
    // The session takes the socket over; the local one is moved from and must not be used after
    // this.
    auto session = SshSession::create(std::move(socket), server.user);
    if (!session) co_return session.error();
    const auto raw = (*session)->handle();
    // The key exchange runs through the session's call(). The lambda holds just the raw handle,
    // which stays valid because `session` lives in this coroutine's frame until the call has
    // finished.
    if (co_await (*session)->call([raw] { return ssh_connect(raw); }) != SSH_OK) {
        co_return make_error("test: key exchange failed");
    }
    co_return std::move(*session);
}

Task<void> AuthenticationTest::authenticate_over_new_session(records::ConnectionConfig config) {
    auto session = co_await connected_session(server_);
    if (!session) co_return session.error();
    // The callee gets a reference, so the local `session` has to outlive the await; co_await
    // within this statement sees to that.
    co_return co_await authenticate_session(**session, config);
}

Task<void> AuthenticationTest::agent_over_new_session(std::string socket_path,
                                                      std::chrono::steady_clock::duration limit) {
    auto session = co_await connected_session(server_);
    if (!session) co_return session.error();
    AgentAuthenticationOptions options{.socket_path = socket_path, .limit = limit};
    co_return co_await authenticate_with_agent(**session, server_.user, std::move(options));
}

TEST_F(AuthenticationTest, PasswordIsSentAsStoredAndOnlyTheRightOneLogsIn) {
    if (server_.password.empty()) GTEST_SKIP() << "the test server has no password login when not started as root";
    // A row without an error expects a login. Three blanks are a password like any other and earn
    // the server's rejection, while an empty one is stopped with a text of its own that lists no
    // server methods.
    const struct {
        const char *label;
        std::string password;
        std::optional<std::string> error;
    } cases[] = {
        {"right", server_.password, std::nullopt},
        {"wrong", server_.password + "x", std::string(rejected_prefix) + server_methods},
        {"blanks are sent, not taken for empty", "   ", std::string(rejected_prefix) + server_methods},
        {"empty", "", "SSH password is empty (set Authentication = Identity file or supply a password)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // this-> is needed: the new local variable already hides the method's name inside its own
        // initializer.
        auto config = this->config(records::SshAuthMethod::Password);
        config.ssh_password = c.password;
        config.ssh_key_path = server_.key("id_ed25519");  // never read by this method
        const auto result = authenticate(config);
        if (!c.error) {
            EXPECT_TRUE(result.ok()) << result.message();
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.message(), *c.error);
        }
    }
}

TEST_F(AuthenticationTest, IdentityFilesOfEveryKindLogInAndEachFailureHasItsText) {
    const std::string passphrase_key = server_.key("id_passphrase");
    const std::string decode_prefix = "Failed to decode SSH identity file " + passphrase_key + ": ";
    // The same key the server accepts, only in another container, so a failed login for these
    // copies points to the decoding and not to the key.
    const std::string pkcs8_ed25519 = pkcs8_copy(server_.key("id_ed25519"), "pkcs8_ed25519", "");
    const std::string pkcs8_ed25519_encrypted = pkcs8_copy(server_.key("id_ed25519"), "pkcs8_ed25519_enc",
                                                           "pkcs8 secret");
    const std::string pkcs8_decode_prefix = "Failed to decode SSH identity file " + pkcs8_ed25519_encrypted + ": ";
    // Three kinds of row: neither text set means a login is expected, `error` must match in full,
    // and `error_prefix` fixes only the start because the decoder's own wording follows it. The
    // closing hint is expected only where an encrypted key comes with no passphrase, not where the
    // passphrase is wrong.
    const struct {
        const char *label;
        std::string key_path;
        std::string password;                     // the passphrase for this method
        std::optional<std::string> error;         // the whole text
        std::optional<std::string> error_prefix;  // or how it starts
        bool missing_passphrase = false;          // and whether it ends with the hint
    } cases[] = {
        {"ed25519", server_.key("id_ed25519"), "", {}, {}},
        {"rsa signs with SHA-256", server_.key("id_rsa"), "", {}, {}},
        {"ecdsa", server_.key("id_ecdsa"), "", {}, {}},
        {"pkcs8", server_.key("id_rsa_pkcs8"), "", {}, {}},
        {"pkcs8 ed25519", pkcs8_ed25519, "", {}, {}},
        {"pkcs8 ed25519 encrypted", pkcs8_ed25519_encrypted, "pkcs8 secret", {}, {}},
        {"pkcs8 ed25519 without its passphrase", pkcs8_ed25519_encrypted, "", {}, pkcs8_decode_prefix, true},
        {"pkcs8 ed25519 with a wrong passphrase", pkcs8_ed25519_encrypted, "wrong", {}, pkcs8_decode_prefix, false},
        {"passphrase", passphrase_key, server_.key_passphrase, {}, {}},
        {"blanks around the path", "  " + server_.key("id_ed25519") + "\t", "", {}, {}},
        {"missing passphrase", passphrase_key, "", {}, decode_prefix, true},
        {"wrong passphrase", passphrase_key, "wrong", {}, decode_prefix, false},
        {"blank path", " \t ", "", "SSH identity file path is empty", {}},
        {"missing file",
         server_.key("id_missing"),
         "",
         "Failed to read SSH identity file " + server_.key("id_missing"),
         {}},
        {"key the server refuses", server_.key("id_refused"), "", std::string(rejected_prefix) + server_methods, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto config = this->config(records::SshAuthMethod::IdentityFile);
        config.ssh_key_path = c.key_path;
        config.ssh_password = c.password;
        const auto result = authenticate(config);
        if (!c.error && !c.error_prefix) {
            EXPECT_TRUE(result.ok()) << result.message();
            // A login leaves no message to examine, so the checks below are for failing rows only.
            continue;
        }
        // A fatal assertion leaves the whole test, so a row that logs in unexpectedly also keeps
        // the rows after it from running.
        ASSERT_FALSE(result.ok());
        if (c.error) {
            EXPECT_EQ(result.message(), *c.error);
        } else {
            EXPECT_TRUE(result.message().starts_with(*c.error_prefix)) << result.message();
            // Compares two booleans, so a hint that appears where it should not fails just as a
            // missing one does.
            EXPECT_EQ(result.message().ends_with(" (key may be encrypted; supply the passphrase)"), c.missing_passphrase)
                << result.message();
        }
        // Applies to each failing row, whichever kind of text it expects: the key's real
        // passphrase must not turn up in an error message.
        EXPECT_EQ(result.message().find(server_.key_passphrase), std::string::npos);
    }
}

TEST_F(AuthenticationTest, TildePathIsReadFromTheHomeDirectory) {
    // The test's home directory starts without .ssh, and copy_file does not create parent
    // directories.
    std::filesystem::create_directories(home_.path() / ".ssh");
    std::filesystem::copy_file(server_.key("id_ed25519"), home_.path() / ".ssh" / "test_key");
    auto config = this->config(records::SshAuthMethod::IdentityFile);
    // Resolves only through the home directory that the fixture has set; nothing else in this test
    // tells the code where the key lies.
    config.ssh_key_path = "~/.ssh/test_key";
    const auto result = authenticate(config);
    EXPECT_TRUE(result.ok()) << result.message();
}

TEST_F(AuthenticationTest, AgentTriesIdentitiesInOrderUntilOneIsAccepted) {
    // Must exist before the authentication starts, or the debug record looked for below would be
    // missed.
    util::log::ScopedCapture log;
    // This agent lists the refused key first and an accepted one second, so a login proves that a
    // rejection moves on to the next identity.
    const auto result = authenticate_with_agent_at(server_.agent_socket);
    ASSERT_TRUE(result.ok()) << result.message();
    const std::string refused = "ssh-agent key " + fingerprint_of(server_.key("id_refused")) + " rejected by " +
                                server_.user;
    bool logged = false;
    // Other records may be captured as well, so the search passes over them and wants level,
    // target and text to match in one record.
    for (const auto &record : log.records()) {
        if (record.level == util::log::Level::Debug && record.target == "morvex_lib::db::ssh_tunnel" &&
            record.message == refused) {
            logged = true;
        }
    }
    EXPECT_TRUE(logged) << refused;
}

TEST_F(AuthenticationTest, AgentFailuresNameTheLastIdentitysOutcome) {
    testing::TestAgent refusing;
    // Neither key is known to the server, so both identities are tried and fail. The expected text
    // carries the fingerprint of the second alone: a later outcome replaces an earlier one.
    refusing.add_key(server_.key("id_refused"));
    const auto second = refusing.add_new_key("unknown", "ecdsa");
    const auto both_refused = authenticate_with_agent_at(refusing.socket_path());
    ASSERT_FALSE(both_refused.ok());
    EXPECT_EQ(both_refused.message(),
              "SSH authentication via ssh-agent failed: every loaded identity was rejected. agent key " +
                  fingerprint_of(second) + " rejected (server still allows: " + server_methods + ")");

    // An agent that answers with an empty list and one that cannot be reached get different texts;
    // only the first tells the user to load a key.
    const auto empty = authenticate_with_agent_at(server_.empty_agent_socket);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.message(), "ssh-agent has no identities loaded. Run `ssh-add <key>` and try again.");

    const auto none = authenticate_with_agent_at((home_.path() / "no-agent.sock").string());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "ssh-agent did not return its identity list");
}

TEST_F(AuthenticationTest, AgentMethodUsesTheUsersAgentAndNeverTheKeyFields) {
    ::setenv("SSH_AUTH_SOCK", server_.agent_socket.c_str(), 1);
    // The config carries no socket path, so the agent can be found only through SSH_AUTH_SOCK, set
    // just above. The key path would fail if it were read.
    auto config = this->config(records::SshAuthMethod::Agent);
    config.ssh_key_path = "/nonexistent";
    config.ssh_password = "unused";
    // The result is stored so that the variable, which is process-wide, is unset before the
    // outcome is judged.
    const auto result = authenticate(config);
    ::unsetenv("SSH_AUTH_SOCK");
    EXPECT_TRUE(result.ok()) << result.message();
}

TEST_F(AuthenticationTest, AnAgentThatNeverSignsEndsWithTheLimit) {
    // The lambda returns a string, and gtest's ASSERT macros work only in functions returning
    // void. A failed or unexpected listing therefore comes back as an empty blob, which is
    // asserted on outside.
    const std::string key_blob = [&] {
        const auto listed = platform::SshAgentConnection::open(server_.agent_socket,
                                                               std::chrono::steady_clock::now() + 10s)
                                ->request_identities();
        // Index 1 is the identity the server accepts, the id_rsa key whose fingerprint is expected
        // below. A key refused by the server would never get as far as signing.
        return listed.ok() && listed->size() == 2 ? (*listed)[1].key_blob : std::string{};
    }();
    ASSERT_FALSE(key_blob.empty());
    testing::StallingAgent stalling(key_blob);  // lists the accepted key, never signs
    const auto started = std::chrono::steady_clock::now();
    const auto result = authenticate_with_agent_at(stalling.socket_path(), 1s);
    // The measured time also includes connecting and the key exchange, which the 1 s limit given
    // to the agent step is not meant to bound tightly.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "generous bound: the limit is 1 s";
    ASSERT_FALSE(result.ok());
    // The text says "signing/auth error" and not "rejected": the server was willing to take the
    // key, and the missing signature ended the attempt.
    EXPECT_EQ(result.message(),
              "SSH authentication via ssh-agent failed: every loaded identity was rejected. agent key " +
                  fingerprint_of(server_.key("id_rsa")) + " signing/auth error: the agent did not answer in time");
    // One request shows that the stalled signing was not tried a second time.
    EXPECT_EQ(stalling.signing_requests(), 1);
}

TEST_F(AuthenticationTest, ACertificateIdentityIsTriedWithTheKeyInsideIt) {
    // A certificate for the accepted id_ed25519, listed alone by an agent that never signs: the
    // server accepts the key inside (so a signature is asked for), and the text names that key.
    testing::TempDir dir;
    // Returns void, so a failing command is reported with its output and the test goes on to the
    // next step.
    const auto run = [](const std::vector<std::string> &argv) {
        const auto done = testing::run_program(argv);
        EXPECT_EQ(done.exit_status, 0) << done.output;
    };
    // A throwaway signing key for the certificate; the empty -N keeps ssh-keygen from prompting
    // for a passphrase.
    run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / "ca").string()});
    // ssh-keygen -s writes the certificate beside its input, key.pub becoming key-cert.pub, so the
    // public key is copied first to keep the server's key directory unchanged. The private half is
    // not needed.
    std::filesystem::copy_file(server_.key("id_ed25519") + ".pub", dir / "key.pub");
    run({"ssh-keygen", "-q", "-s", (dir / "ca").string(), "-I", "test", "-n", server_.user,
         (dir / "key.pub").string()});
    const std::string certificate_line = testing::read_bytes(dir / "key-cert.pub");
    // The line reads type, base64, comment, and the middle field is the blob in wire form. For
    // "type AAAA note" the first blank is at 4, so the field starts at 5; the next blank is at 9,
    // which gives a length of 4.
    const auto fields_start = certificate_line.find(' ') + 1;
    const std::string base64 = certificate_line.substr(fields_start,
                                                       certificate_line.find(' ', fields_start) - fields_start);
    // Larger than needed, since decoding turns four characters into three bytes; it is cut to size
    // after decoding.
    std::string certificate_blob(base64.size(), '\0');
    // Returns -1 on malformed input and 0 on empty input, and both stop at the assertion below.
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(certificate_blob.data()),
                                        reinterpret_cast<const unsigned char *>(base64.data()),
                                        static_cast<int>(base64.size()));
    ASSERT_GT(decoded, 0);
    // EVP_DecodeBlock counts padding as data: eight characters ending in "==" report 6 bytes, of
    // which 6 - 2 = 4 are real. Left in place, the extra zero bytes would trail the certificate. A
    // positive count means at least four characters, so looking at the last two stays in bounds.
    certificate_blob.resize(static_cast<std::size_t>(decoded) - std::count(base64.end() - 2, base64.end(), '='));

    testing::StallingAgent stalling(certificate_blob);
    const auto result = authenticate_with_agent_at(stalling.socket_path(), 1s);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(),
              "SSH authentication via ssh-agent failed: every loaded identity was rejected. agent key " +
                  fingerprint_of(server_.key("id_ed25519")) + " signing/auth error: the agent did not answer in time");
    // A signature is asked for only once the server has accepted the key, so a count of 1 shows
    // that the key inside the certificate was presented and taken.
    EXPECT_EQ(stalling.signing_requests(), 1);
}

}  // namespace
}  // namespace morvex::db
