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

namespace morvex::util::sql {

// PostgreSQL's reading (also right for SQLite): standard strings (backslash escapes only in an E
// string), dollar quotes, nested block comments, "#" an operator. The MySQL family's: backslash
// escapes in single- and double-quoted strings, "#" and "-- " comments, and /*! ... */ (MariaDB
// also /*M! ... */) comments read as code; MySqlNoBackslashEscapes is that reading for a session
// whose sql_mode holds NO_BACKSLASH_ESCAPES, where a backslash is a plain character, and
// MySqlAnsiQuotes the reading of one whose sql_mode holds ANSI_QUOTES (with backslash escapes): a
// "..." is a name, in which a backslash is a plain character. Dollar quotes are kept in all three.
// SQL Server's: strings
// without escapes, "..." and [...] names (the closer written twice stays inside), nested block
// comments, and neither dollar quotes nor "#" comments ("$" and "#" belong to names and numbers).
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
    Reading reading_;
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
