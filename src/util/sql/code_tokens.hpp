// The code tokens of one statement, for the judgements that look past its first words: comments
// and literals are stepped over the way the engine that runs the text steps over them.
// Invariant: a token never starts inside a literal or a comment of the chosen reading, so what a
// literal holds or a comment says can never be mistaken for code.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/sql/lexical_rules.hpp"

namespace morvex::util::sql {

// A reading is one engine family's lexical rules (lexical_rules() of its SqlDialect) and, for the
// MySQL family, the session's sql_mode on top: the rules of a dialect name an engine, a reading
// also what a session makes of the text, which no dialect knows. Standard is PostgreSQL's (also
// used for SQLite's statements), and starts after the leading comments of every kind. The MySQL
// family's /*! ... */ (MariaDB also /*M! ... */) comments are read as code; MySqlNoBackslashEscapes
// is that reading for a session whose sql_mode holds NO_BACKSLASH_ESCAPES, where a backslash is a
// plain character, and MySqlAnsiQuotes one whose sql_mode holds ANSI_QUOTES (with backslash
// escapes): a "..." is a name, in which a backslash is a plain character. SQL Server's: neither
// dollar quotes nor "#" comments ("$" and "#" belong to names and numbers), [...] names.
enum class Reading { Standard, MySql, MySqlNoBackslashEscapes, MySqlAnsiQuotes, SqlServer };

// Every reading a MySQL-family session may give a text: backslash escapes on or off, "..." a string
// or a name. ANSI_QUOTES without backslash escapes steps over the text as MySqlNoBackslashEscapes
// does, "..." a name in both.
inline constexpr std::array mysql_readings{Reading::MySql, Reading::MySqlNoBackslashEscapes, Reading::MySqlAnsiQuotes};

struct CodeToken {
    enum class Kind { Word, Name, Literal, Symbol };
    Kind kind;
    std::string text;   // a word ASCII upper-cased; a quoted name, a literal or a symbol as written
    std::size_t begin;  // byte offsets in CodeScanner::text()
    std::size_t end;
};

class CodeScanner {
public:
    // The standard reading starts after the leading comments of every kind ("#" included); the
    // others read their comments where they stand.
    CodeScanner(std::string_view code, Reading reading);

    // Every token, literals included; absent once the code has ended.
    std::optional<CodeToken> next_token();
    // The next token that is not a literal, as its text; the empty text once the code has ended.
    std::string next();

    std::string_view text() const { return text_; }
    // The text from the scanning position on.
    std::string_view rest() const { return text_.substr(pos_); }

private:
    std::string_view text_;
    LexicalRules rules_;
    std::size_t pos_ = 0;
    bool in_executable_comment_ = false;
};

// Whether `finds` holds of the text under some reading in mysql_readings, each on a scanner of its
// own: a judgement of what a MySQL-family session would run must take for code what any session may.
bool in_any_mysql_reading(std::string_view code, const std::function<bool(CodeScanner &)> &finds);

// The text of a literal token without its quotes (a doubled quote read as one, a dollar quote's
// delimiters dropped).
std::string literal_text(std::string_view literal);

// The token names `upper_name`: a word equal to it, or a quoted name equal to it in any ASCII case.
bool names(std::string_view token, std::string_view upper_name);

}  // namespace morvex::util::sql
