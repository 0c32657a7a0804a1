#include "db/sqlite/pragma_guard.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include <sqlite3.h>

#include "util/ascii.hpp"
#include "util/sql/code_tokens.hpp"

namespace morvex::db::sqlite {
namespace {

// Held by the library for the whole process, not by one connection.
constexpr std::string_view process_wide[] = {"HARD_HEAP_LIMIT", "SOFT_HEAP_LIMIT", "TEMP_STORE_DIRECTORY",
                                             "DATA_STORE_DIRECTORY"};
// The connection's own, but answered only by reading the file, under its lock.
constexpr std::string_view file_bound[] = {"MAX_PAGE_COUNT"};

// The pragma a statement assigns ("PRAGMA [schema.]name = value" or "(value)"), upper-cased; empty
// when it assigns none.
std::string assigned_pragma(std::string_view statement) {
    util::sql::CodeScanner scanner(statement, util::sql::Reading::Standard);
    auto token = scanner.next_token();
    if (!token || !util::sql::names(token->text, "PRAGMA")) return {};
    auto name = scanner.next_token();
    auto after = scanner.next_token();
    if (name && after && after->text == ".") {
        name = scanner.next_token();
        after = scanner.next_token();
    }
    if (!name || !after || (after->text != "=" && after->text != "(")) return {};
    // The engine also takes a quoted name or a string here.
    if (name->kind == util::sql::CodeToken::Kind::Word) return name->text;
    return util::ascii_upper(util::sql::literal_text(name->text));
}

std::string refusal(std::string_view name) {
    return "PRAGMA " + util::ascii_lower(name) +
           " changes a setting of the whole program, shared by every SQLite connection and kept after "
           "disconnecting, so a script cannot set it.";
}

}  // namespace

bool pragma_named_in(std::string_view name, std::span<const std::string_view> names) {
    return std::ranges::any_of(names, [name](std::string_view listed) { return util::ascii_iequals(name, listed); });
}

Result<void> refuse_process_wide_pragmas(const std::vector<std::string> &statements) {
    for (const auto &statement : statements) {
        const auto name = assigned_pragma(statement);
        if (pragma_named_in(name, process_wide)) return make_error(refusal(name));
    }
    return runtime::ok();
}

PragmaGuard::PragmaGuard(sqlite3 *db, LockWait &lock_wait) : db_(db), lock_wait_(lock_wait) {
    sqlite3_set_authorizer(db_, &PragmaGuard::authorize, this);
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &PragmaGuard::statement_starts, this);
}

PragmaGuard::~PragmaGuard() {
    sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    // A PRAGMA that was compiled but never ran (EXPLAIN, a failure after it) left the engine's in.
    lock_wait_.restore(db_);
}

int PragmaGuard::authorize(void *self, int action, const char *name, const char *argument, const char *, const char *) {
    if (action != SQLITE_PRAGMA || name == nullptr) return SQLITE_OK;
    auto &guard = *static_cast<PragmaGuard *>(self);
    if (util::ascii_iequals(name, "BUSY_TIMEOUT")) {
        if (argument == nullptr) {
            guard.lock_wait_.pragma_reads(guard.db_);
        } else {
            guard.lock_wait_.pragma_assigns(argument);
        }
        return SQLITE_OK;
    }
    if (argument == nullptr) return SQLITE_OK;
    if (pragma_named_in(name, process_wide)) return SQLITE_DENY;
    if (pragma_named_in(name, file_bound)) guard.file_bound_setting_assigned_ = true;
    return SQLITE_OK;
}

// Every statement, the PRAGMA's own included, starts here before it can wait for a lock.
int PragmaGuard::statement_starts(unsigned, void *self, void *, void *) {
    auto &guard = *static_cast<PragmaGuard *>(self);
    guard.lock_wait_.restore(guard.db_);
    return 0;
}

}  // namespace morvex::db::sqlite
