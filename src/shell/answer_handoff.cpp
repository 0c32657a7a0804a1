// The answers waiting to be taken; see answer_handoff.hpp.
// Invariant: a token is 128 random bits, so no page can take an answer it was not given.
#include "shell/answer_handoff.hpp"

#include <array>
#include <chrono>
#include <iterator>
#include <map>
#include <utility>

#include "platform/random_bytes.hpp"

namespace morvex::shell {

namespace {

using Clock = std::chrono::steady_clock;
// Far longer than the page takes between the scheme response and its shell call; only a page that
// went away in between leaves an answer behind.
constexpr auto kept_for = std::chrono::minutes(1);

struct WaitingAnswer {
    std::string text;
    Clock::time_point handed_at;
};

std::map<std::string, WaitingAnswer, std::less<>> &waiting_answers() {
    static std::map<std::string, WaitingAnswer, std::less<>> answers;
    return answers;
}

void drop_expired(Clock::time_point now) {
    auto &answers = waiting_answers();
    for (auto entry = answers.begin(); entry != answers.end();) {
        entry = now - entry->second.handed_at > kept_for ? answers.erase(entry) : std::next(entry);
    }
}

}  // namespace

std::optional<std::string> hand_off_answer(std::string &answer) {
    std::array<unsigned char, 16> random{};
    if (!platform::fill_random(random)) return std::nullopt;
    const auto now = Clock::now();
    drop_expired(now);
    auto token = platform::lower_hex(random);
    waiting_answers().insert_or_assign(token, WaitingAnswer{std::move(answer), now});
    return token;
}

std::optional<std::string> take_answer(std::string_view token) {
    auto &answers = waiting_answers();
    const auto found = answers.find(token);
    if (found == answers.end()) return std::nullopt;
    auto text = std::move(found->second.text);
    answers.erase(found);
    return text;
}

}  // namespace morvex::shell
