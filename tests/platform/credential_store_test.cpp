// The credential store over the real Secret Service: texts come back byte for byte, entries are the
// ones secret-tool sees under service and account, a missing entry is no error; and without a bus
// the store latches "unavailable" after one attempt.
#include <gtest/gtest.h>

#include <string>

#include "platform/credential_store.hpp"
#include "platform/dead_bus.hpp"
#include "platform/keyring_support.hpp"
#include "platform/program_run.hpp"
#include "platform/test_files.hpp"

namespace morvex::platform {
namespace {

using morvex::testing::secret_tool_lookup;
using morvex::testing::unique_connection_id;

// Checks the store from two sides: through its own set, get and remove, and through secret-tool, a
// separate process on the same keyring. The fixture's tests share that keyring with other
// processes, so they work under fresh connection ids and remove what they stored. The tests
// without a bus skip the fixture: one starts this binary again with a bus address that hangs up on
// every client, and the child runs the disabled test there.
class OsCredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override { MORVEX_REQUIRE_KEYRING(); }

    OsCredentialStore store_;
};

TEST_F(OsCredentialStoreTest, TextsRoundTripAndSecretToolSeesTheEntry) {
    const struct {
        const char *label;
        // A std::string, because the NUL case must keep its length: 6 bytes, the NUL and 5 more
        // make 12, where a C string would end after "before".
        std::string secret;
    } cases[] = {
        {"plain", "hunter2"},
        {"non-ASCII", "p\xC3\xA4ss \xE5\xAF\x86\xE7\xA0\x81 \xF0\x9F\x94\x91"},
        {"embedded NUL", std::string("before\0after", 12)},
        {"long", std::string(4000, 'x')},
    };
    for (const auto &c : cases) {
        for (const auto kind : credential_kinds) {
            SCOPED_TRACE(std::string(c.label) + " " + std::string(credential_word(kind)));
            const auto id = unique_connection_id("roundtrip");
            ASSERT_TRUE(store_.set(id, kind, c.secret).ok());
            const auto read = store_.get(id, kind);
            ASSERT_TRUE(read.ok()) << read.message();
            // The result says whether the keyring answered, the optional inside it whether an
            // entry exists; an empty optional compares unequal, so a lost entry fails here.
            EXPECT_EQ(*read, c.secret);
            EXPECT_EQ(secret_tool_lookup(id, kind), c.secret);
            ASSERT_TRUE(store_.remove(id, kind).ok());
            EXPECT_EQ(store_.get(id, kind).value(), std::nullopt);
            // The lookup gives none for any failing exit of secret-tool; it means "removed" here
            // because the same lookup has just succeeded above.
            EXPECT_EQ(secret_tool_lookup(id, kind), std::nullopt);
        }
    }
}

TEST_F(OsCredentialStoreTest, SettingAgainReplacesTheOneEntry) {
    const auto id = unique_connection_id("replace");
    ASSERT_TRUE(store_.set(id, CredentialKind::Password, "first").ok());
    ASSERT_TRUE(store_.set(id, CredentialKind::Password, "second").ok());
    EXPECT_EQ(store_.get(id, CredentialKind::Password).value(), "second");
    // One remove must clear everything: had the second set added an entry beside the first, get
    // could still answer "second" and hide it.
    ASSERT_TRUE(store_.remove(id, CredentialKind::Password).ok());
    EXPECT_EQ(secret_tool_lookup(id, CredentialKind::Password), std::nullopt) << "no older copy may remain";
}

TEST_F(OsCredentialStoreTest, MissingEntriesAreNoErrorAndKindsAreSeparate) {
    const auto id = unique_connection_id("missing");
    EXPECT_EQ(store_.get(id, CredentialKind::Password).value(), std::nullopt);
    EXPECT_TRUE(store_.remove(id, CredentialKind::SshPassword).ok());
    ASSERT_TRUE(store_.set(id, CredentialKind::SshPassword, "tunnel").ok()) << "a missing entry must not latch";
    EXPECT_EQ(store_.get(id, CredentialKind::Password).value(), std::nullopt);
    EXPECT_EQ(store_.get(id, CredentialKind::SshPassword).value(), "tunnel");
    EXPECT_TRUE(store_.remove(id, CredentialKind::SshPassword).ok());
}

TEST_F(OsCredentialStoreTest, FindsAnEntryAnotherToolMadeUnderServiceAndAccount) {
    const auto id = unique_connection_id("foreign");
    // Service and account are spelled out instead of built by the store's helpers, so a change to
    // either name fails here. The secret goes in on standard input.
    const auto stored = morvex::testing::run_program({"secret-tool", "store", "--label=made elsewhere", "service",
                                                      "com.morvex.app", "account",
                                                      "connection/" + id + "/ssh_password"},
                                                     {}, "from secret-tool");
    ASSERT_EQ(stored.exit_status, 0) << stored.output;
    EXPECT_EQ(store_.get(id, CredentialKind::SshPassword).value(), "from secret-tool");
    EXPECT_TRUE(store_.remove(id, CredentialKind::SshPassword).ok());
    EXPECT_EQ(secret_tool_lookup(id, CredentialKind::SshPassword), std::nullopt);
}

constexpr const char *unavailable = "OS credential store is unavailable";

// Runs in a child whose session bus is a DeadBus (see the next test).
TEST(OsCredentialStoreWithoutBus, DISABLED_LatchesUnavailableAfterTheFirstFailure) {
    OsCredentialStore store;
    const auto first = store.set("c1", CredentialKind::Password, "secret");
    ASSERT_FALSE(first.ok());
    EXPECT_NE(first.message(), unavailable) << "the first failure carries the platform's own text";
    EXPECT_EQ(first.message().find("secret"), std::string::npos);
    EXPECT_EQ(store.get("c1", CredentialKind::Password).message(), unavailable);
    // Another id and another kind: the latch covers the whole store, not one entry.
    EXPECT_EQ(store.set("c2", CredentialKind::SshPassword, "x").message(), unavailable);
    EXPECT_EQ(store.remove("c1", CredentialKind::Password).message(), unavailable);
}

TEST(OsCredentialStoreWithoutBus, OnlyTheFirstCallReachesThePlatform) {
    const morvex::testing::TempDir dir;
    const morvex::testing::DeadBus bus(dir / "bus");
    const auto child = morvex::testing::run_child_test("OsCredentialStoreWithoutBus.DISABLED_*",
                                                       {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    EXPECT_EQ(child.exit_status, 0) << child.output;
    // A run whose filter matches no test can also exit with 0, so the count of passed tests is
    // checked too.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    // The child makes four calls, so one connection means the other three never tried the bus.
    // DeadBus counts before it closes, so the count is complete once the child has seen its
    // failure.
    EXPECT_EQ(bus.connections(), 1);
}

}  // namespace
}  // namespace morvex::platform
