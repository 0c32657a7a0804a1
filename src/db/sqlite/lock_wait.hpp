// How one SQLite connection waits for another connection's lock. The engine's own busy handler sleeps
// until its time-out whatever happens meanwhile, so a write whose run was cancelled could still take
// the lock and commit after "Query cancelled" was answered; this handler sleeps the same way but gives
// up as soon as its stop condition holds. Invariant: used on the connection's worker only, and the
// engine's handler, which PRAGMA busy_timeout puts in place, never outlives the statement that did so.
#pragma once

#include <functional>
#include <optional>

struct sqlite3;

namespace morvex::db::sqlite {

// The time-out that `PRAGMA busy_timeout = <argument>` gives the engine: its integer reading of the
// text (sign, decimal or 0x hexadecimal digits up to the first other character), 0 when that reading
// fails or does not fit 32 bits.
int busy_timeout_of_pragma_argument(const char *argument);

class LockWait {
public:
    // True once the statement that waits should stop instead (cancelled, interrupted, closing).
    using StopCondition = std::function<bool()>;

    LockWait(int budget_ms, StopCondition stopped);
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

    // Puts this handler in place on `db`, whatever was there.
    void install(sqlite3 *db);

    // The connection's busy time-out as the user set it: what PRAGMA busy_timeout reads.
    int budget_ms() const { return budget_ms_; }
    // While set, a wait lasts at most `ms` instead of the budget (reading without holding up a run).
    void limit(std::optional<int> ms) { limit_ms_ = ms; }

    // Told by the authorizer while a script's PRAGMA busy_timeout compiles. The engine answers and
    // assigns it through its own handler: an assignment installs it, and for a read it is put in
    // place with the budget, so that the engine reads back what the user set.
    void pragma_assigns(const char *argument);
    void pragma_reads(sqlite3 *db);
    // Puts this handler back if one of the above let the engine's in.
    void restore(sqlite3 *db);

private:
    static int keep_waiting(void *self, int attempts);

    int budget_ms_;
    std::optional<int> limit_ms_;
    StopCondition stopped_;
    bool engine_handler_in_place_ = false;
};

}  // namespace morvex::db::sqlite
