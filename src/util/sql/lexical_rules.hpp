// The lexical rules of each SQL dialect (quotes, escapes, comments, dollar quotes) and the steps
// that apply them to decoded code points. Invariant: the splitter, the mask and the code scanner
// all take their rules from lexical_rules(); where a use reads more or less than the engine does,
// its own rules say so beside the table, never in a scan of their own.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "util/sql/dialect.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util::sql {

struct LexicalRules {
    bool backslash_escapes = false;      // a backslash in '...' (and a "..." string) takes the next code point
    bool double_quoted_strings = false;  // "..." is a string, not a name
    bool e_strings = false;              // E'...' takes backslash escapes
    bool dollar_quotes = false;          // $tag$ ... $tag$, opened only where a token may start
    bool nested_comments = false;        // each inner "/*" needs its own "*/"
    bool hash_comments = false;          // "#" starts a line comment
    bool dashes_need_blank = false;      // "--" comments only before whitespace, a control code point or the end
    bool executable_comments = false;    // /*! ... */ and /*M! ... */ hold code
    bool backquoted_names = false;       // `...` is a name
    bool bracketed_names = false;        // [...] is a name; doubled_bracket: "]]" stays inside
    bool doubled_bracket = false;
};

// The engine's own rules. Generic is the shared base (quotes doubled, no escapes); SQLite's
// statements are cut by the engine's tokenizer and CQL's filters only masked, so their entries
// hold what the mask needs.
constexpr LexicalRules lexical_rules(SqlDialect dialect) {
    switch (dialect) {
        case SqlDialect::PostgreSql:
            return {.e_strings = true, .dollar_quotes = true, .nested_comments = true, .backquoted_names = true};
        case SqlDialect::MySql:
            // Dollar quotes are kept: MySQL's own programs may be written in them.
            return {.backslash_escapes = true, .double_quoted_strings = true, .dollar_quotes = true,
                    .hash_comments = true, .dashes_need_blank = true, .executable_comments = true,
                    .backquoted_names = true};
        case SqlDialect::SqlServer:
            return {.nested_comments = true, .bracketed_names = true, .doubled_bracket = true};
        case SqlDialect::Sqlite:
            return {.backquoted_names = true, .bracketed_names = true};
        case SqlDialect::Cql:
            return {.dollar_quotes = true};
        case SqlDialect::Generic:
            break;
    }
    return {.backquoted_names = true, .bracketed_names = true};
}

// The splitter's rules: it never cuts inside what any engine could read as a quoted name or a
// dollar quote, so brackets, backquotes and dollar quotes (any word after the "$", digits first
// too) are stepped over in every dialect; "]]" stays inside a bracket only for SQL Server, and
// block comments nest only for PostgreSQL. An executable comment is stepped over whole, as a
// comment: a ";" inside it ends no statement.
constexpr LexicalRules splitting_rules(SqlDialect dialect) {
    LexicalRules rules = lexical_rules(dialect);
    rules.dollar_quotes = rules.backquoted_names = rules.bracketed_names = true;
    rules.nested_comments = dialect == SqlDialect::PostgreSql;
    rules.executable_comments = false;
    return rules;
}

// The mask's rules: it hides the inside of strings and quoted names only. Brackets quote only
// where the table says (in PostgreSQL, MySQL and CQL they hold subscripts and lists, which must
// stay in view); dollar quotes are masked for PostgreSQL by the server's own tag rule and for CQL
// as $$...$$ only, and MySQL's, which hold program bodies and never a filter or a value, stay in view.
constexpr LexicalRules masking_rules(SqlDialect dialect) {
    LexicalRules rules = lexical_rules(dialect);
    if (dialect == SqlDialect::MySql) rules.dollar_quotes = false;
    return rules;
}

bool is_control(char32_t cp);

// A name goes on through "$" (a$b$c is one name in PostgreSQL, MySQL and SQL Server), so a dollar
// quote can only open where a token can start.
constexpr bool continues_name(char32_t cp) { return cp == '$' || is_word_char(cp); }

// The MySQL family reads "--" as a comment only before whitespace, a control code point or the end;
// `after` is the code point after the dashes, absent at the end.
bool dashes_comment_before(std::optional<char32_t> after);

// The length in code points (all ASCII) of an executable comment's opening (/*!, /*!50100,
// /*M!100401) at the start of `rest`, or 0.
std::size_t executable_comment_opening(std::string_view rest);

// ---- steps over decoded code points ------------------------------------------------------------

struct QuoteRule {
    char32_t close;
    bool doubling;  // the closing code point written twice stays inside
    bool escapes;   // a backslash takes the next code point with it
};

// An E string: the quote follows "E" or "e" that begins the text or follows a non-word code point.
bool is_e_string(std::u32string_view cps, std::size_t quote);

// The quoting rule of a string or quoted name opened at `i` under `rules`, if one opens there.
std::optional<QuoteRule> quote_rule(std::u32string_view cps, std::size_t i, const LexicalRules &rules);

// The index just after the section's closing code point; absent when the text ends inside it.
std::optional<std::size_t> quoted_section_end(std::u32string_view cps, std::size_t open, QuoteRule rule);

// A dollar-quoted section at `i` ("$tag$ ... $tag$", the tag any run of word characters): the index
// after its closing delimiter, or the size when it is not closed; absent when no delimiter is formed
// here.
std::optional<std::size_t> dollar_quote_end(std::u32string_view cps, std::size_t i);

// A block comment at `i`: the index after it, or the size when it is not closed.
std::optional<std::size_t> block_comment_end(std::u32string_view cps, std::size_t i, const LexicalRules &rules);

// A line comment starts at `i`: "--" (where `rules` ask, only before a blank), or "#".
bool starts_line_comment(std::u32string_view cps, std::size_t i, const LexicalRules &rules);

// The first non-whitespace index at or after `from` (the size when there is none).
std::size_t skip_whitespace(std::u32string_view cps, std::size_t from);

}  // namespace morvex::util::sql
