// CancelRegistry: cancels before and after registration, the bound on early cancels, two requests
// under one id, and the guard removing its entry however the request ends.
#include "db/cancel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace morvex::db {
namespace {

// Drives CancelRegistry through its two calls and the guard and token that a registration returns.
// cancel answers true when a request stands under the id, and sets its token; otherwise it answers
// false and remembers the id, and the next registration of that id comes back cancelled. The
// guard's lifetime is what keeps an entry, so the tests use scopes, resets and moves to choose
// when it ends.
TEST(CancelRegistry, CancelReachesARunningRequestEveryTime) {
    auto registry = CancelRegistry::create();
    auto [guard, token] = registry->register_request("r1");
    EXPECT_FALSE(token.is_cancelled());
    EXPECT_TRUE(registry->cancel("r1"));
    EXPECT_TRUE(token.is_cancelled());
    EXPECT_TRUE(registry->cancel("r1")) << "the entry stays until its guard goes";
}

TEST(CancelRegistry, EarlyCancelIsConsumedByExactlyOneRegistration) {
    auto registry = CancelRegistry::create();
    EXPECT_FALSE(registry->cancel("r1"));
    {
        // The inner scope ends the first request, so the registration after it shows that the
        // early cancel was used up and not left for the next request under the id.
        auto [guard, token] = registry->register_request("r1");
        EXPECT_TRUE(token.is_cancelled());
    }
    auto [guard, token] = registry->register_request("r1");
    EXPECT_FALSE(token.is_cancelled());
}

TEST(CancelRegistry, CancelAfterTheRequestEndedIsRememberedAsEarly) {
    auto registry = CancelRegistry::create();
    { auto registered = registry->register_request("done"); }
    EXPECT_FALSE(registry->cancel("done"));
    auto [guard, token] = registry->register_request("done");
    EXPECT_TRUE(token.is_cancelled());
}

TEST(CancelRegistry, IdsAreComparedExactly) {
    auto registry = CancelRegistry::create();
    auto [guard, token] = registry->register_request("Req");
    EXPECT_FALSE(registry->cancel("req"));
    EXPECT_FALSE(registry->cancel("Req "));
    EXPECT_FALSE(token.is_cancelled());
}

// Registers `id` and reports whether its token came back already cancelled.
bool registers_cancelled(CancelRegistry &registry, const std::string &id) {
    // The returned pair is a temporary, so its guard goes at the end of this statement: the probe
    // leaves no entry behind, and it uses up an early cancel held for the id.
    return registry.register_request(id).second.is_cancelled();
}

TEST(CancelRegistry, EarlyCancelsAreEmptiedWholeAtTheBound) {
    struct Case {
        const char *label;
        std::string overflow_id;  // the 257th cancel
    };
    // With 256 ids held, the next cancel clears them all and then stores its own id. The second
    // case sends id-7, held already, and the other 255 go all the same.
    for (const Case &c : {Case{"new id", "extra"}, Case{"id already held", "id-7"}}) {
        SCOPED_TRACE(c.label);
        auto registry = CancelRegistry::create();
        for (int i = 0; i < 256; ++i) EXPECT_FALSE(registry->cancel("id-" + std::to_string(i)));
        EXPECT_FALSE(registry->cancel(c.overflow_id));
        EXPECT_TRUE(registers_cancelled(*registry, c.overflow_id)) << "the id that caused the emptying stays";
        for (int i = 0; i < 256; ++i) {
            const auto id = "id-" + std::to_string(i);
            if (id == c.overflow_id) continue;
            ASSERT_FALSE(registers_cancelled(*registry, id)) << id << " survived the emptying";
        }
    }
}

TEST(CancelRegistry, TwoHundredFiftySixEarlyCancelsAreAllKept) {
    auto registry = CancelRegistry::create();
    for (int i = 0; i < 256; ++i) (void)registry->cancel("id-" + std::to_string(i));
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(registers_cancelled(*registry, "id-" + std::to_string(i))) << i;
}

TEST(CancelRegistry, SecondRegistrationUnderAnIdTakesTheEntry) {
    auto registry = CancelRegistry::create();
    // Held in optionals so that one request can be ended by hand while the other is still held.
    auto first = std::make_optional(registry->register_request("same"));
    auto second = std::make_optional(registry->register_request("same"));
    EXPECT_TRUE(registry->cancel("same"));
    EXPECT_FALSE(first->second.is_cancelled()) << "only the request registered last is reachable";
    EXPECT_TRUE(second->second.is_cancelled());
    first.reset();  // either guard removes whatever stands under the id
    EXPECT_FALSE(registry->cancel("same"));
    EXPECT_FALSE(first.has_value());
}

TEST(CancelRegistry, GuardRemovesItsEntryOnEveryExit) {
    auto registry = CancelRegistry::create();
    {  // the request ends normally
        auto registered = registry->register_request("a");
    }
    EXPECT_FALSE(registry->cancel("a"));
    try {  // the request ends by an exception unwinding through it
        auto registered = registry->register_request("b");
        throw std::runtime_error("failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(registry->cancel("b"));
    {  // the guard moved elsewhere removes only once, when its last holder goes
        std::optional<CancelGuard> moved;
        {
            // After the move this guard holds nothing, so its end at the close of the inner block
            // must leave the entry for the cancel below to find.
            auto [guard, token] = registry->register_request("c");
            moved.emplace(std::move(guard));
        }
        EXPECT_TRUE(registry->cancel("c"));
    }
    EXPECT_FALSE(registry->cancel("c"));
}

TEST(CancelRegistry, RemovalDoesNotCancelTheRequestsOwnCopy) {
    auto registry = CancelRegistry::create();
    // Just the token is kept: the guard dies with the temporary pair at the end of this statement
    // and takes the entry away.
    auto copy = registry->register_request("r").second;
    EXPECT_FALSE(copy.is_cancelled());
    EXPECT_FALSE(registry->cancel("r"));
    EXPECT_FALSE(copy.is_cancelled());
}

TEST(QueryCancelled, CarriesTheMessageTheInterfaceMatches) { EXPECT_EQ(query_cancelled().message, "Query cancelled"); }

}  // namespace
}  // namespace morvex::db
