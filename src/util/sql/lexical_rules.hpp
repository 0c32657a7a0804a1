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

// The tags a dollar quote ("$tag$ ... $tag$") may carry. Each use reads them its own way on purpose:
// the code scanner by its word classes, the splitter more widely so that it never cuts inside what
// an engine might read as a dollar quote, the mask exactly as the server does.
enum class DollarTags {
    Words,            // word characters, not led by a digit
    AnyWords,         // word characters, a digit first too
    PostgreSqlNames,  // PostgreSQL's tag classes: an ASCII letter, "_" or any non-ASCII first, then digits too
    Empty,            // none: only $$ ... $$
};

struct DollarQuoteRule {
    DollarTags tags;
    // A quote opens only where the code point before does not go on a name (a$b$c is one name);
    // off where the caller itself knows where a token starts.
    bool not_after_name;
};

struct LexicalRules {
    bool backslash_escapes = false;      // a backslash in '...' (and a "..." string) takes the next code point
    bool double_quoted_strings = false;  // "..." is a string, not a name
    bool e_strings = false;              // E'...' takes backslash escapes
    std::optional<DollarQuoteRule> dollar_quotes = std::nullopt;  // absent: "$" opens nothing
    bool nested_comments = false;                                 // each inner "/*" needs its own "*/"
    bool hash_comments = false;                                   // "#" starts a line comment
    bool dashes_need_blank = false;    // "--" comments only before whitespace, a control code point or the end
    bool executable_comments = false;  // /*! ... */ and /*M! ... */ hold code
    bool backquoted_names = false;     // `...` is a name
    bool bracketed_names = false;      // [...] is a name; doubled_bracket: "]]" stays inside
    bool doubled_bracket = false;
};

// The engine's own rules. Generic is the shared base (quotes doubled, no escapes); SQLite's
// statements are cut by the engine's tokenizer and CQL's filters only masked, so their entries
// hold what the mask needs.
constexpr LexicalRules lexical_rules(SqlDialect dialect) {
    constexpr DollarQuoteRule word_tags{DollarTags::Words, true};
    switch (dialect) {
    case SqlDialect::PostgreSql:
        return {.e_strings = true, .dollar_quotes = word_tags, .nested_comments = true, .backquoted_names = true};
    case SqlDialect::MySql:
        // Dollar quotes are kept: MySQL's own programs may be written in them.
        return {.backslash_escapes = true,
                .double_quoted_strings = true,
                .dollar_quotes = word_tags,
                .hash_comments = true,
                .dashes_need_blank = true,
                .executable_comments = true,
                .backquoted_names = true};
    case SqlDialect::SqlServer: return {.nested_comments = true, .bracketed_names = true, .doubled_bracket = true};
    case SqlDialect::Sqlite: return {.backquoted_names = true, .bracketed_names = true};
    case SqlDialect::Cql: return {.dollar_quotes = word_tags};
    case SqlDialect::Generic: break;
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
    rules.dollar_quotes = DollarQuoteRule{DollarTags::AnyWords, true};
    rules.backquoted_names = rules.bracketed_names = true;
    rules.nested_comments = dialect == SqlDialect::PostgreSql;
    rules.executable_comments = false;
    return rules;
}

// The mask's rules: it hides the inside of strings and quoted names only. Brackets quote only
// where the table says (in PostgreSQL, MySQL and CQL they hold subscripts and lists, which must
// stay in view); dollar quotes are masked for PostgreSQL by the server's own tag rule, where the
// mask's own reading of PostgreSQL's names says a token starts, and for CQL as $$...$$ only, even
// right after a name; MySQL's, which hold program bodies and never a filter or a value, stay in view.
constexpr LexicalRules masking_rules(SqlDialect dialect) {
    LexicalRules rules = lexical_rules(dialect);
    if (dialect == SqlDialect::PostgreSql) rules.dollar_quotes = DollarQuoteRule{DollarTags::PostgreSqlNames, false};
    if (dialect == SqlDialect::Cql) rules.dollar_quotes = DollarQuoteRule{DollarTags::Empty, false};
    if (dialect == SqlDialect::MySql) rules.dollar_quotes.reset();
    return rules;
}

bool is_control(char32_t cp);

// A name goes on through "$" (a$b$c is one name in PostgreSQL, MySQL and SQL Server), so a dollar
// quote can only open where a token can start.
constexpr bool continues_name(char32_t cp) { return cp == '$' || is_word_char(cp); }

// PostgreSQL's lexer classes: a name (and a dollar-quote tag) starts with an ASCII letter, "_" or
// any non-ASCII code point; a name goes on through digits and "$" too, a tag through digits only.
constexpr bool is_postgresql_name_start(char32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_' || cp >= 0x80;
}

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
// In code points, or in UTF-8 bytes where `quote` is a byte offset.
bool is_e_string(std::u32string_view cps, std::size_t quote);
bool is_e_string(std::string_view utf8, std::size_t quote);

// The quoting rule of a string or quoted name opened at `i` under `rules`, if one opens there.
std::optional<QuoteRule> quote_rule(std::u32string_view cps, std::size_t i, const LexicalRules &rules);

// The index just after the section's closing code point; absent when the text ends inside it.
std::optional<std::size_t> quoted_section_end(std::u32string_view cps, std::size_t open, QuoteRule rule);

struct DollarQuote {
    std::size_t body_begin;
    std::size_t body_end;  // where the closing delimiter starts, or the size when there is none
    std::size_t end;       // after the closing delimiter, or the size when there is none
    bool closed;
};

// The dollar-quoted section whose opening delimiter starts at `open` under `rule`, in code point
// indices or, over UTF-8, in bytes; absent when no delimiter is formed there. The same rule gives
// the same section in both.
std::optional<DollarQuote> dollar_quote_at(std::u32string_view cps, std::size_t open, const DollarQuoteRule &rule);
std::optional<DollarQuote> dollar_quote_at(std::string_view utf8, std::size_t open, const DollarQuoteRule &rule);

// A block comment at `i`: the index after it, or the size when it is not closed.
std::optional<std::size_t> block_comment_end(std::u32string_view cps, std::size_t i, const LexicalRules &rules);

// A line comment starts at `i`: "--" (where `rules` ask, only before a blank), or "#".
bool starts_line_comment(std::u32string_view cps, std::size_t i, const LexicalRules &rules);

// The first non-whitespace index at or after `from` (the size when there is none).
std::size_t skip_whitespace(std::u32string_view cps, std::size_t from);

}  // namespace morvex::util::sql
