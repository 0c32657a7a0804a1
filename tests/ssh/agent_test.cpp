// The agent connection against a real ssh-agent of the test's own: the identity list in the
// agent's order, signatures (RSA with SHA-256 when asked), and the failures of a missing, empty,
// refusing or stalling agent.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <future>
#include <thread>

#include "agent_support.hpp"
#include "db/ssh_tunnel/agent_proxy.hpp"
#include "platform/ssh_agent.hpp"
#include "platform/ssh_wire.hpp"
#include "runtime/runtime.hpp"

namespace morvex::platform {
namespace {

namespace wire = ssh_wire;
using namespace std::chrono_literals;

// Turns a delay into an absolute point on the connection's own clock, so the time runs from this
// call, made while opening the connection, and not from a later request.
SshAgentConnection::Clock::time_point in(std::chrono::milliseconds delay) {
    return SshAgentConnection::Clock::now() + delay;
}

// Key blobs and signature blobs both begin with a length-prefixed algorithm name, so one reader
// serves both. A blob too short to hold a name gives an empty string, which fails the caller's
// comparison instead of dereferencing an empty optional.
std::string algorithm_of(std::string_view blob) {
    wire::Reader reader(wire::bytes_of(blob));
    const auto name = reader.string();
    return name ? std::string(wire::text_of(*name)) : std::string{};
}

// Checks a signature with OpenSSL alone, without asking the agent again. Both blobs are a name
// followed by the raw bytes: 32 for an Ed25519 public key, 64 for a signature.
bool ed25519_signature_verifies(std::string_view key_blob, std::string_view signature_blob, std::string_view data) {
    wire::Reader key(wire::bytes_of(key_blob));
    // Read only to step past the algorithm name, so that the next string is the raw key; the
    // signature blob gets the same treatment below.
    key.string();
    const auto public_key = key.string();
    wire::Reader signature(wire::bytes_of(signature_blob));
    signature.string();
    const auto raw = signature.string();
    if (!public_key || !raw) return false;
    // Gives null when the key bytes are not exactly 32 long, hence the null check that comes first
    // in the condition below.
    EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key->data(), public_key->size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 hashes the message itself, so no digest is named, and OpenSSL takes the data in one
    // EVP_DigestVerify call only. That call can also return a negative value on error, so the
    // result is compared with 1 and not taken as a boolean.
    const bool verified = pkey != nullptr && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
                          EVP_DigestVerify(context, raw->data(), raw->size(),
                                           reinterpret_cast<const unsigned char *>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return verified;
}

// The order is part of the contract: callers use index 0 as the Ed25519 identity and index 1 as
// the RSA one.
void load_ed25519_then_rsa(testing::TestAgent &agent) {
    agent.add_new_key("first", "ed25519");
    agent.add_new_key("second", "rsa");
}

TEST(SshAgentConnectionTest, ListsIdentitiesInTheAgentsOrderAndSignsWithThem) {
    testing::TestAgent agent;
    load_ed25519_then_rsa(agent);
    const auto connection = SshAgentConnection::open(agent.socket_path(), in(10s));
    const auto identities = connection->request_identities();
    ASSERT_TRUE(identities.ok()) << identities.message();
    ASSERT_EQ(identities->size(), 2u);
    EXPECT_EQ((*identities)[0].comment, "first");
    EXPECT_EQ(algorithm_of((*identities)[0].key_blob), "ssh-ed25519");
    EXPECT_EQ((*identities)[1].comment, "second");
    EXPECT_EQ(algorithm_of((*identities)[1].key_blob), "ssh-rsa");

    const std::string data = "session identifier and request";
    const auto ed25519 = connection->sign((*identities)[0].key_blob, data, 0);
    ASSERT_TRUE(ed25519.ok()) << ed25519.message();
    EXPECT_TRUE(ed25519_signature_verifies((*identities)[0].key_blob, *ed25519, data));

    // The same RSA key gives differently named signatures depending on the flags, while its key
    // blob says "ssh-rsa" either way. Only the name inside the signature is checked here, not the
    // signature's value.
    const struct {
        std::uint32_t flags;
        const char *algorithm;
    } rsa_cases[] = {{agent_rsa_sha2_256, "rsa-sha2-256"}, {0, "ssh-rsa"}};
    for (const auto &c : rsa_cases) {
        const auto rsa = connection->sign((*identities)[1].key_blob, data, c.flags);
        ASSERT_TRUE(rsa.ok()) << rsa.message();
        EXPECT_EQ(algorithm_of(*rsa), c.algorithm);
    }
}

TEST(SshAgentConnectionTest, EmptyAgentListsNothingAndRefusesToSign) {
    testing::TestAgent agent;
    const auto connection = SshAgentConnection::open(agent.socket_path(), in(10s));
    const auto identities = connection->request_identities();
    ASSERT_TRUE(identities.ok()) << identities.message();
    EXPECT_TRUE(identities->empty());
    // A well-formed Ed25519 blob, a name and then 32 bytes, so that the agent refuses because it
    // does not hold the key and not because the request is malformed.
    std::string unknown_key;
    wire::put_string(unknown_key, "ssh-ed25519");
    wire::put_string(unknown_key, std::string(32, 'k'));
    const auto signature = connection->sign(unknown_key, "data", 0);
    ASSERT_FALSE(signature.ok());
    EXPECT_EQ(signature.message(), "the agent refused to sign");
    EXPECT_TRUE(connection->request_identities().ok()) << "a refusal does not end the connection";
}

TEST(SshAgentConnectionTest, UnreachableAgentFailsEveryRequest) {
    testing::TempDir dir;
    // Opening a path where nothing listens still gives a connection object; the failure shows only
    // in the requests made on it.
    const auto missing = SshAgentConnection::open((dir / "no-agent.sock").string(), in(10s));
    const auto identities = missing->request_identities();
    ASSERT_FALSE(identities.ok());
    EXPECT_NE(identities.message().find("cannot reach the agent"), std::string::npos) << identities.message();
    EXPECT_FALSE(missing->sign("blob", "data", 0).ok());

    testing::TestAgent agent;
    agent.add_new_key("only", "ed25519");
    const auto connection = SshAgentConnection::open(agent.socket_path(), in(10s));
    // Listed while the agent still runs, so the later signing request names a key it really held
    // and can fail only because the agent is gone.
    const auto identities_before = connection->request_identities();
    ASSERT_TRUE(identities_before.ok()) << identities_before.message();
    agent.stop();
    const auto after_quit = connection->sign((*identities_before)[0].key_blob, "data", 0);
    ASSERT_FALSE(after_quit.ok());
    EXPECT_FALSE(connection->request_identities().ok()) << "an ended connection stays ended";
}

TEST(SshAgentConnectionTest, StallingAgentCostsNoMoreThanTheDeadlineOrAnEnd) {
    testing::StallingAgent agent;
    // The agent behind both connections is the same; the first has to be freed by its own
    // deadline, the second by end() from another thread.
    const auto deadline_bound = SshAgentConnection::open(agent.socket_path(), in(300ms));
    const auto timed_out = deadline_bound->request_identities();
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.message(), "the agent did not answer in time");

    // 600 s lies far beyond the waits below, so a request that finishes within them was woken by
    // end() and not by the deadline.
    const auto connection = SshAgentConnection::open(agent.socket_path(), in(600s));
    // launch::async forces a thread of its own; a deferred call would not start until get(). The
    // future is declared after the connection it uses by reference, so it is destroyed first, and
    // its destructor waits for the thread.
    auto pending = std::async(std::launch::async, [&] { return connection->request_identities(); });
    // Still waiting after 200 ms shows that the request is blocked before end() is called.
    EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout);
    connection->end();
    ASSERT_EQ(pending.wait_for(4s), std::future_status::ready) << "end() wakes a blocked request";
    const auto ended = pending.get();
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.message(), "the agent connection was closed");
}

// Plays libssh's part on the client end of the pair: one framed request, one framed answer.
std::string round_trip(int fd, std::string_view request) {
    // An agent message is framed by a four-byte big-endian length, just as a wire string is, so
    // put_string does the framing: a one-byte request goes out as 0 0 0 1 and then the byte.
    std::string framed;
    wire::put_string(framed, request);
    // With MSG_NOSIGNAL a closed peer makes send fail here instead of killing the test process
    // with SIGPIPE.
    EXPECT_EQ(::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL), static_cast<ssize_t>(framed.size()));
    unsigned char length[4];
    if (::recv(fd, length, 4, MSG_WAITALL) != 4) return {};
    // The bytes 0 0 1 4 give 256 + 4 = 260. The first byte is widened before its shift because 128
    // or more shifted by 24 would not fit a signed int; the others stay below 2^24.
    std::string body((std::size_t{length[0]} << 24) | (length[1] << 16) | (length[2] << 8) | length[3], '\0');
    if (::recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size())) return {};
    return body;
}

// Builds the message body only, as round_trip adds the outer length. The proxy reads the fields by
// position, so their order must stay: type, key blob, data, flags.
std::string sign_request(std::string_view key_blob, std::uint32_t flags) {
    std::string request;
    wire::put_byte(request, agent_message::sign_request);
    wire::put_string(request, key_blob);
    wire::put_string(request, "data to sign");
    wire::put_uint32(request, flags);
    return request;
}

class AgentProxyTest : public ::testing::Test {
protected:
    runtime::Runtime runtime_{{.worker_threads = 2, .blocking_threads = 4}};
};

TEST_F(AgentProxyTest, ListsOnlyTheOfferedIdentityAndSignsRsaWithSha256) {
    testing::TestAgent agent;
    load_ed25519_then_rsa(agent);
    const auto connection = SshAgentConnection::open(agent.socket_path(), in(10s));
    const auto identities = connection->request_identities();
    ASSERT_TRUE(identities.ok() && identities->size() == 2);
    auto proxy = db::AgentProxy::start(connection);
    ASSERT_TRUE(proxy.ok()) << proxy.message();
    // From here on the test holds this descriptor and closes it itself at the end.
    const int libssh_end = (*proxy)->release_client_socket();
    const std::string list_request(1, static_cast<char>(agent_message::request_identities));

    for (const auto &identity : *identities) {
        (*proxy)->offer(identity.key_blob, identity.key_blob);
        const std::string answer = round_trip(libssh_end, list_request);
        wire::Reader listed(wire::bytes_of(answer));
        EXPECT_EQ(listed.byte(), agent_message::identities_answer);
        // The agent holds two identities, yet each round lists one: an offer replaces the one
        // before it. The loop therefore leaves the RSA key on offer, which the signing below
        // depends on.
        EXPECT_EQ(listed.uint32(), 1u);
        const auto blob = listed.string();
        ASSERT_TRUE(blob.has_value());
        EXPECT_EQ(wire::text_of(*blob), identity.key_blob);
    }

    // libssh would ask with flags 4 (SHA-512) here; the agent is asked for SHA-256 all the same.
    for (const std::uint32_t libssh_flags : {0u, 4u}) {
        // Flags 0 sent straight to an agent would give an "ssh-rsa" signature, so the SHA-256 name
        // in both rounds shows that the proxy chooses the flags itself.
        const std::string answer = round_trip(libssh_end, sign_request((*identities)[1].key_blob, libssh_flags));
        wire::Reader signed_answer(wire::bytes_of(answer));
        EXPECT_EQ(signed_answer.byte(), agent_message::sign_response);
        const auto signature = signed_answer.string();
        ASSERT_TRUE(signature.has_value());
        EXPECT_EQ(algorithm_of(wire::text_of(*signature)), "rsa-sha2-256");
    }
    // The agent does hold this key, and it was offered in the first round, so the failure byte can
    // only come from the RSA offer having replaced it.
    EXPECT_EQ(round_trip(libssh_end, sign_request((*identities)[0].key_blob, 0)),
              std::string(1, static_cast<char>(agent_message::failure)))
        << "only the offered identity is signed for";
    ::close(libssh_end);
}

TEST_F(AgentProxyTest, AStallingAgentEndsWithTheDeadlineAndTheSigningFailureIsKept) {
    testing::TestAgent real;
    const auto key = real.add_new_key("key", "ed25519");
    const auto listed = SshAgentConnection::open(real.socket_path(), in(10s))->request_identities();
    ASSERT_TRUE(listed.ok() && listed->size() == 1);
    // The real agent supplies a valid key blob; this one lists it but leaves signing requests
    // unanswered.
    testing::StallingAgent stalling((*listed)[0].key_blob);

    auto proxy = db::AgentProxy::start(SshAgentConnection::open(stalling.socket_path(), in(500ms)));
    ASSERT_TRUE(proxy.ok()) << proxy.message();
    const int libssh_end = (*proxy)->release_client_socket();
    (*proxy)->offer((*listed)[0].key_blob, (*listed)[0].key_blob);
    EXPECT_EQ(round_trip(libssh_end, sign_request((*listed)[0].key_blob, 0)),
              std::string(1, static_cast<char>(agent_message::failure)));
    // The client end sees only a bare failure byte, so the reason is fetched here. Taking it also
    // clears it, which the second call shows.
    EXPECT_EQ((*proxy)->take_signing_failure(), "the agent did not answer in time");
    EXPECT_EQ((*proxy)->take_signing_failure(), std::nullopt);

    // Destroying the proxy wakes a reader blocked on libssh's end at once.
    auto blocked = std::async(std::launch::async, [&] {
        unsigned char byte;
        return ::recv(libssh_end, &byte, 1, 0);
    });
    // Assigning an error replaces the held proxy and so destroys it in mid-test, while the client
    // descriptor stays open for the blocked reader.
    proxy = make_error("dropped");
    ASSERT_EQ(blocked.wait_for(4s), std::future_status::ready);
    // Zero is an orderly end of stream; an error would give -1.
    EXPECT_EQ(blocked.get(), 0);
    ::close(libssh_end);
}

}  // namespace
}  // namespace morvex::platform
