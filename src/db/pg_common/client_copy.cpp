// See client_copy.hpp. Invariant: the first word is read as leading_keywords reads it (comments
// skipped, upper-cased), so "/* x */ copy" and "\COPY" are caught like their plain spellings.
#include "db/pg_common/client_copy.hpp"

#include "db/pg_common/contains_word.hpp"
#include "util/sql/statements.hpp"

namespace morvex::db::pg_common {
namespace {

bool copies_through_client(const std::string &statement) {
    const std::string first = util::sql::leading_keywords(statement, 1);
    if (first.size() > 4 && first.starts_with("\\COPY")) return true;
    return first == "COPY" && (contains_word(statement, "STDIN") || contains_word(statement, "STDOUT"));
}

}  // namespace

Result<void> refuse_client_copy(const std::vector<std::string> &statements) {
    for (const auto &statement : statements)
        if (copies_through_client(statement)) return make_error(client_copy_refused_message);
    return runtime::ok();
}

}  // namespace morvex::db::pg_common
