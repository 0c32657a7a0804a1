// The connection's busy handler and its bookkeeping of the busy time-out a script sets or reads.
// Invariant: the handler never sleeps past its stop condition by more than one step of the schedule.
#include "db/sqlite/lock_wait.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "util/sql/text_model.hpp"

namespace morvex::db::sqlite {
namespace {

// The engine's own schedule: short sleeps first, for a lock that is about to go.
constexpr int delays_ms[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

std::int64_t slept_before(int attempts) {
    std::int64_t total = 0;
    const int listed = static_cast<int>(std::size(delays_ms));
    for (int i = 0; i < attempts && i < listed; ++i) total += delays_ms[i];
    if (attempts > listed) total += static_cast<std::int64_t>(attempts - listed) * delays_ms[listed - 1];
    return total;
}

int hex_value(char c) {
    if (util::sql::is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void skip_zeros(std::string_view &text) {
    while (!text.empty() && text.front() == '0') text.remove_prefix(1);
}

}  // namespace

int busy_timeout_of_pragma_argument(const char *argument) {
    if (argument == nullptr) return 0;
    std::string_view text(argument);
    bool negative = false;
    if (text.starts_with('-') || text.starts_with('+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hex_value(text[2]) >= 0) {
        text.remove_prefix(2);
        skip_zeros(text);
        std::uint32_t value = 0;
        std::size_t i = 0;
        for (; i < 8 && i < text.size() && hex_value(text[i]) >= 0; ++i) value = value * 16 + hex_value(text[i]);
        const bool more_digits = i < text.size() && hex_value(text[i]) >= 0;
        return (value & 0x80000000u) == 0 && !more_digits ? static_cast<int>(value) : 0;
    }
    if (text.empty() || !util::sql::is_ascii_digit(text.front())) return 0;
    skip_zeros(text);
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < 11 && i < text.size() && util::sql::is_ascii_digit(text[i]); ++i) value = value * 10 + (text[i] - '0');
    if (i > 10 || value - (negative ? 1 : 0) > 2147483647) return 0;
    return static_cast<int>(negative ? -value : value);
}

LockWait::LockWait(int budget_ms, StopCondition stopped) : budget_ms_(budget_ms), stopped_(std::move(stopped)) {}

void LockWait::install(sqlite3 *db) {
    sqlite3_busy_handler(db, &LockWait::keep_waiting, this);
    engine_handler_in_place_ = false;
}

void LockWait::pragma_assigns(const char *argument) {
    budget_ms_ = busy_timeout_of_pragma_argument(argument);
    engine_handler_in_place_ = true;
}

void LockWait::pragma_reads(sqlite3 *db) {
    // The statement is being compiled and reads the engine's own time-out right after this returns.
    sqlite3_busy_timeout(db, budget_ms_);
    engine_handler_in_place_ = true;
}

void LockWait::restore(sqlite3 *db) {
    if (engine_handler_in_place_) install(db);
}

int LockWait::keep_waiting(void *self, int attempts) {
    auto &wait = *static_cast<LockWait *>(self);
    if (wait.stopped_()) return 0;
    const std::int64_t budget = wait.limit_ms_.value_or(wait.budget_ms_);
    const std::int64_t left = budget - slept_before(attempts);
    const int listed = static_cast<int>(std::size(delays_ms));
    const std::int64_t sleep = std::min<std::int64_t>(delays_ms[std::min(attempts, listed - 1)], left);
    if (sleep <= 0) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
    // Looked at again before the engine retries: a cancel that came while asleep gets no more tries.
    return wait.stopped_() ? 0 : 1;
}

}  // namespace morvex::db::sqlite
