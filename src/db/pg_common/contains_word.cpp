// The whole-word search of contains_word.hpp. Invariant: the statement is scanned by code points,
// so a word character outside ASCII joins its neighbours into one word and never ends one early.
#include "db/pg_common/contains_word.hpp"

#include <optional>
#include <string>

#include "util/ascii.hpp"
#include "util/sql/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::pg_common {
namespace {

bool equals_upper(std::string_view word, std::string_view upper_word) {
    if (word.size() != upper_word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (util::ascii_upper(word[i]) != upper_word[i]) return false;
    }
    return true;
}

}  // namespace

bool contains_word(std::string_view statement, std::string_view upper_word) {
    const std::optional<std::string> masked = util::sql::mask_quoted_literals(statement,
                                                                              util::sql::SqlDialect::PostgreSql);
    const std::string_view text = masked ? std::string_view(*masked) : statement;
    std::size_t pos = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const bool word_char = util::sql::is_word_char(util::sql::next_code_point(text, pos));
        if (word_char && !in_word) word_start = at;
        if (!word_char && in_word && equals_upper(text.substr(word_start, at - word_start), upper_word)) return true;
        in_word = word_char;
    }
    return in_word && equals_upper(text.substr(word_start), upper_word);
}

}  // namespace morvex::db::pg_common
