// The answers waiting for the page's shell call: each is taken once, by its own token only.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/answer_handoff.hpp"

namespace morvex::shell {
namespace {

TEST(AnswerHandoff, EachAnswerIsTakenOnceAndOnlyByItsToken) {
    std::string first = R"({"rows":[[1,"a"]]})";
    std::string second = R"({"rows":[[2,"b"]]})";
    const auto first_token = hand_off_answer(first);
    const auto second_token = hand_off_answer(second);
    ASSERT_TRUE(first_token && second_token);
    EXPECT_NE(*first_token, *second_token);
    EXPECT_EQ(first_token->size(), 32U);

    EXPECT_EQ(take_answer("0" + first_token->substr(1)), std::nullopt);
    EXPECT_EQ(take_answer(""), std::nullopt);
    EXPECT_EQ(take_answer(*second_token), R"({"rows":[[2,"b"]]})");
    EXPECT_EQ(take_answer(*first_token), R"({"rows":[[1,"a"]]})");
    EXPECT_EQ(take_answer(*first_token), std::nullopt);
    EXPECT_EQ(take_answer(*second_token), std::nullopt);
}

}  // namespace
}  // namespace morvex::shell
