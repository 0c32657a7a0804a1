// What a script's PRAGMAs may do beyond its own connection: settings of the whole process (heap
// limits, directories) reach every connection and outlive a disconnect, so a script may not assign
// them; a setting that only the file can answer for is noted while the script compiles, since
// reading it back would wait for another process's lock; the busy time-out goes to the connection's
// own lock waiting. Invariant: a script is refused before any statement runs, and the guard is
// removed before the connection can serve anything else.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite/lock_wait.hpp"
#include "runtime/result.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

// Whether the engine reads the PRAGMA `name` as one of `names`: it compares them in ASCII letters of
// either case.
bool pragma_named_in(std::string_view name, std::span<const std::string_view> names);

// Refuses a script with a statement that assigns a process-wide setting.
Result<void> refuse_process_wide_pragmas(const std::vector<std::string> &statements);

// Installed on the connection's worker for one script's statements. Every statement is compiled
// under it: one that assigns a process-wide setting fails (the backstop to the refusal above), one
// that assigns a file-bound setting is remembered, and PRAGMA busy_timeout is reported to the lock
// waiting, whose own handler is back before the statement after it (or the guard's end) can wait.
class PragmaGuard {
public:
    PragmaGuard(sqlite3 *db, LockWait &lock_wait);
    ~PragmaGuard();
    PragmaGuard(const PragmaGuard &) = delete;
    PragmaGuard &operator=(const PragmaGuard &) = delete;

    bool file_bound_setting_assigned() const { return file_bound_setting_assigned_; }

private:
    static int authorize(void *self, int action, const char *name, const char *argument, const char *, const char *);
    static int statement_starts(unsigned, void *self, void *, void *);
    sqlite3 *db_;
    LockWait &lock_wait_;
    bool file_bound_setting_assigned_ = false;
};

}  // namespace morvex::db::sqlite
