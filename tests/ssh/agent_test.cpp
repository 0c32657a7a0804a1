// The agent connection against a real ssh-agent of the test's own: the identity list in the
// agent's order, signatures (RSA with SHA-256 when asked), and the failures of a missing, empty,
// refusing or stalling agent.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <chrono>
#include <future>
#include <thread>

#include "agent_support.hpp"
#include "platform/ssh_agent.hpp"
#include "platform/ssh_wire.hpp"

namespace morvex::platform {
namespace {

namespace wire = ssh_wire;
using namespace std::chrono_literals;

SshAgentConnection::Clock::time_point in(std::chrono::milliseconds delay) {
    return SshAgentConnection::Clock::now() + delay;
}

std::string algorithm_of(std::string_view blob) {
    wire::Reader reader(wire::bytes_of(blob));
    const auto name = reader.string();
    return name ? std::string(wire::text_of(*name)) : std::string{};
}

bool ed25519_signature_verifies(std::string_view key_blob, std::string_view signature_blob, std::string_view data) {
    wire::Reader key(wire::bytes_of(key_blob));
    key.string();
    const auto public_key = key.string();
    wire::Reader signature(wire::bytes_of(signature_blob));
    signature.string();
    const auto raw = signature.string();
    if (!public_key || !raw) return false;
    EVP_PKEY *pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key->data(), public_key->size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const bool verified = pkey != nullptr && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
                          EVP_DigestVerify(context, raw->data(), raw->size(),
                                           reinterpret_cast<const unsigned char *>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(pkey);
    return verified;
}

TEST(SshAgentConnectionTest, ListsIdentitiesInTheAgentsOrderAndSignsWithThem) {
    testing::TestAgent agent;
    agent.add_new_key("first", "ed25519");
    agent.add_new_key("second", "rsa");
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
    const auto missing = SshAgentConnection::open((dir / "no-agent.sock").string(), in(10s));
    const auto identities = missing->request_identities();
    ASSERT_FALSE(identities.ok());
    EXPECT_NE(identities.message().find("cannot reach the agent"), std::string::npos) << identities.message();
    EXPECT_FALSE(missing->sign("blob", "data", 0).ok());

    testing::TestAgent agent;
    agent.add_new_key("only", "ed25519");
    const auto connection = SshAgentConnection::open(agent.socket_path(), in(10s));
    const auto identities_before = connection->request_identities();
    ASSERT_TRUE(identities_before.ok()) << identities_before.message();
    agent.stop();
    const auto after_quit = connection->sign((*identities_before)[0].key_blob, "data", 0);
    ASSERT_FALSE(after_quit.ok());
    EXPECT_FALSE(connection->request_identities().ok()) << "an ended connection stays ended";
}

TEST(SshAgentConnectionTest, StallingAgentCostsNoMoreThanTheDeadlineOrAnEnd) {
    testing::StallingAgent agent;
    const auto deadline_bound = SshAgentConnection::open(agent.socket_path(), in(300ms));
    const auto timed_out = deadline_bound->request_identities();
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.message(), "the agent did not answer in time");

    const auto connection = SshAgentConnection::open(agent.socket_path(), in(600s));
    auto pending = std::async(std::launch::async, [&] { return connection->request_identities(); });
    EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout);
    connection->end();
    ASSERT_EQ(pending.wait_for(4s), std::future_status::ready) << "end() wakes a blocked request";
    const auto ended = pending.get();
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.message(), "the agent connection was closed");
}

}  // namespace
}  // namespace morvex::platform
