// The checks of typed column types and defaults; see column_texts.hpp.
#include "db/mssql/column_texts.hpp"

#include <fmt/format.h>

#include "util/ascii.hpp"
#include "util/sql/checks.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {
namespace {

using util::sql::is_ascii_digit;

// Plain ASCII on purpose: it bounds keywords and collation names, while type names go through the
// wider util::sql::is_word_char.
bool is_ascii_word_char(char32_t cp) {
    return is_ascii_digit(cp) || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_';
}

// One forward reading of a type text: type name, optional list, optional COLLATE.
class TypeReader {
public:
    explicit TypeReader(std::string_view text) : text_(text) {}

    // Accepts only if the grammar uses up the whole text, so anything left over is a refusal. For
    // "decimal(10, 2)" name_part stops at "(", argument_list takes "10", "," and "2" up to ")",
    // and ended() answers true.
    bool type() {
        if (!name_part()) return false;
        // One dot at most: in "a.b.c" the second dot stays unread and then fails as a missing
        // COLLATE.
        if (take('.') && !name_part()) return false;
        skip_blanks();
        if (take('(') && !argument_list()) return false;
        skip_blanks();
        if (ended()) return true;
        if (!take_word("COLLATE") || !skip_blanks()) return false;
        const std::size_t collation = pos_;
        while (!ended() && is_ascii_word_char(peek())) advance();
        skip_blanks();
        // The position must have moved, or "COLLATE" followed by blanks and a character such as
        // "-" would pass without a collation name.
        return pos_ > collation && ended();
    }

private:
    bool ended() const { return pos_ >= text_.size(); }
    char32_t peek() const {
        std::size_t at = pos_;
        return util::sql::next_code_point(text_, at);
    }
    void advance() { util::sql::next_code_point(text_, pos_); }
    bool take(char32_t cp) {
        if (ended() || peek() != cp) return false;
        advance();
        return true;
    }
    // Whether any blank was skipped.
    bool skip_blanks() {
        const std::size_t from = pos_;
        while (!ended() && util::sql::is_whitespace(peek())) advance();
        return pos_ > from;
    }
    // Matches in any letter case and moves only on success, so a failed try leaves the position
    // for the next alternative. The word must also end there: "maximum" is not "max".
    bool take_word(std::string_view word) {
        const std::size_t end = pos_ + word.size();
        if (end > text_.size() || !util::ascii_iequals(text_.substr(pos_, word.size()), word)) return false;
        if (end < text_.size() && is_ascii_word_char(static_cast<unsigned char>(text_[end]))) return false;
        pos_ = end;
        return true;
    }

    // A bracketed name ("]]" inside it) or a regular identifier.
    bool name_part() {
        if (take('[')) {
            while (!ended()) {
                // The first "]" may be half of an escaped pair, so only one without a second "]"
                // behind it closes the name. In "[a]]b]" the pair is passed over and the last "]"
                // ends it; running out of text first is a refusal.
                if (!take(']')) {
                    advance();
                } else if (!take(']')) {
                    return true;
                }
            }
            return false;
        }
        if (ended() || !util::sql::is_word_char(peek()) || is_ascii_digit(peek())) return false;
        while (!ended() && (util::sql::is_word_char(peek()) || peek() == '$' || peek() == '#' || peek() == '@')) {
            advance();
        }
        return true;
    }

    // After "(": numbers or max separated by commas, then ")".
    bool argument_list() {
        // Each comma demands another entry, so "()" and "(10,)" both fail at the digit check.
        do {
            skip_blanks();
            if (!take_word("max")) {
                const std::size_t digits = pos_;
                while (!ended() && is_ascii_digit(peek())) advance();
                if (pos_ == digits) return false;
            }
            skip_blanks();
        } while (take(','));
        return take(')');
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> mssql_type_rejection(std::string_view column, std::string_view type) {
    // Must stay ahead of the grammar, whose bracketed names take any character: "[a;b]" would pass
    // the reader.
    if (util::sql::has_unsafe_sql_chars(type))
        return fmt::format("Invalid character in data type for column {}", column);
    if (TypeReader(util::sql::trim(type)).type()) return std::nullopt;
    return fmt::format(
        "Invalid data type for column {}: expected a type name, optionally with one list of numbers or max (such as "
        "decimal(10, 2) or nvarchar(max)) and a COLLATE clause",
        column);
}

std::optional<std::string> mssql_default_rejection(std::string_view column, std::string_view default_value) {
    if (util::sql::has_unsafe_default_chars(default_value)) {
        return fmt::format("Invalid character in default value for column {}", column);
    }
    if (const auto reason = util::sql::sql_server_statement_rejection(default_value)) {
        return fmt::format("Invalid default value for column {}: {}", column, *reason);
    }
    return std::nullopt;
}

std::optional<std::string> mssql_column_text_rejection(std::string_view column, std::string_view type,
                                                       const std::optional<std::string> &default_value) {
    if (auto rejection = mssql_type_rejection(column, type)) return rejection;
    // A present but empty default is still checked; only an absent one skips this.
    if (default_value) return mssql_default_rejection(column, *default_value);
    return std::nullopt;
}

}  // namespace morvex::db::mssql
