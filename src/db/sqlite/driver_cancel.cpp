// SqliteDriver's cancel of a listed session: a file has no other sessions to cancel. Invariant:
// nothing is sent.
#include "db/sqlite/driver.hpp"

#include "db/sqlite/fixed_answers.hpp"

namespace morvex::db::sqlite {

Task<void> SqliteDriver::cancel_query(const records::CancelQueryRequest &) { co_return sqlite::cancel_query(); }

}  // namespace morvex::db::sqlite
