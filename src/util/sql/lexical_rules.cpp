// The steps of a scan over decoded code points under one dialect's lexical rules.
// Invariant: each step moves past one whole construct (or answers that none starts), an
// unterminated one taking the rest of the text.
#include "util/sql/lexical_rules.hpp"

namespace morvex::util::sql {

// Covers the C0 controls up to 0x1F, then DEL and the C1 controls from 0x7F to 0x9F.
bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool dashes_comment_before(std::optional<char32_t> after) {
    return !after || is_whitespace(*after) || is_control(*after);
}

std::size_t executable_comment_opening(std::string_view rest) {
    std::size_t length = rest.starts_with("/*!") ? 3 : rest.starts_with("/*M!") ? 4 : 0;
    if (length == 0) return 0;
    while (length < rest.size() && is_ascii_digit(static_cast<unsigned char>(rest[length]))) ++length;
    return length;
}

namespace {

// Either form of the text: code_point_before reads the code point that precedes the "E".
template <class Text>
bool opens_e_string(Text text, std::size_t quote) {
    // Comparing one byte works for UTF-8 too, since an ASCII value never occurs inside a
    // multi-byte sequence.
    if (quote == 0 || (text[quote - 1] != 'E' && text[quote - 1] != 'e')) return false;
    // With `quote` at 1 the "E" begins the text and nothing precedes it to decode. In "nameE'x'"
    // the "E" only ends a longer word, so the string is an ordinary one.
    return quote == 1 || !is_word_char(code_point_before(text, quote - 1));
}

}  // namespace

bool is_e_string(std::u32string_view cps, std::size_t quote) { return opens_e_string(cps, quote); }
bool is_e_string(std::string_view utf8, std::size_t quote) { return opens_e_string(utf8, quote); }

std::optional<QuoteRule> quote_rule(std::u32string_view cps, std::size_t i, const LexicalRules &rules) {
    switch (cps[i]) {
    // Where backslash escapes hold for every string, the look back for an "E" is skipped.
    case '\'': return QuoteRule{'\'', true, rules.backslash_escapes || (rules.e_strings && is_e_string(cps, i))};
    // Both flags are needed: where "..." is a name, a backslash in it is plain and cannot hide the
    // closing quote.
    case '"': return QuoteRule{'"', true, rules.double_quoted_strings && rules.backslash_escapes};
    case '`':
        if (!rules.backquoted_names) return std::nullopt;
        return QuoteRule{'`', true, false};
    case '[':
        if (!rules.bracketed_names) return std::nullopt;
        return QuoteRule{']', rules.doubled_bracket, false};
    default: return std::nullopt;
    }
}

std::optional<std::size_t> quoted_section_end(std::u32string_view cps, std::size_t open, QuoteRule rule) {
    for (std::size_t i = open + 1; i < cps.size(); ++i) {
        // The escape is tested before the closing code point, so an escaped quote does not end the
        // section. A backslash at the very end moves `i` past the size, and the section counts as
        // unterminated.
        if (rule.escapes && cps[i] == '\\') {
            ++i;
        } else if (cps[i] == rule.close) {
            // In 'a''b' opened at 0, the pair at 2 and 3 is stepped over and the quote at 5
            // closes, giving 6. Without doubling, the first closing code point ends the section.
            if (!rule.doubling || i + 1 >= cps.size() || cps[i + 1] != rule.close) return i + 1;
            ++i;
        }
    }
    return std::nullopt;
}

namespace {

// Decides on the first code point of a tag only. Empty accepts none, which leaves $$ as the only
// delimiter.
bool starts_tag(DollarTags tags, char32_t cp) {
    switch (tags) {
    case DollarTags::Words: return is_word_char(cp) && !is_ascii_digit(cp);
    case DollarTags::AnyWords: return is_word_char(cp);
    case DollarTags::PostgreSqlNames: return is_postgresql_name_start(cp);
    case DollarTags::Empty: break;
    }
    return false;
}

bool continues_tag(DollarTags tags, char32_t cp) {
    if (tags == DollarTags::PostgreSqlNames) return is_postgresql_name_start(cp) || is_ascii_digit(cp);
    return is_word_char(cp);
}

template <class Text>
std::optional<DollarQuote> find_dollar_quote(Text text, std::size_t open, const DollarQuoteRule &rule) {
    // `open` must lie inside the text, as it is read without a bounds check.
    if (text[open] != '$') return std::nullopt;
    if (rule.not_after_name && open > 0 && continues_name(code_point_before(text, open))) return std::nullopt;
    std::size_t tag_end = open + 1;
    // `after` runs ahead by one code point and `tag_end` follows only when that one is accepted,
    // so the loop leaves `tag_end` on the first code point outside the tag.
    for (bool first = true; tag_end < text.size(); first = false) {
        std::size_t after = tag_end;
        const char32_t cp = next_code_point(text, after);
        if (!(first ? starts_tag(rule.tags, cp) : continues_tag(rule.tags, cp))) break;
        tag_end = after;
    }
    // A tag must run straight into a second "$", so a parameter such as "$1 " opens nothing.
    if (tag_end >= text.size() || text[tag_end] != '$') return std::nullopt;
    // The delimiter includes both dollars, so $b$ cannot close $a$. For "$a$x$a$" the body begins
    // at 3 and ends at 4, and the section ends at 7.
    const Text delimiter = text.substr(open, tag_end + 1 - open);
    const std::size_t close = text.find(delimiter, tag_end + 1);
    if (close == Text::npos) return DollarQuote{tag_end + 1, text.size(), text.size(), false};
    return DollarQuote{tag_end + 1, close, close + delimiter.size(), true};
}

}  // namespace

std::optional<DollarQuote> dollar_quote_at(std::u32string_view cps, std::size_t open, const DollarQuoteRule &rule) {
    return find_dollar_quote(cps, open, rule);
}

std::optional<DollarQuote> dollar_quote_at(std::string_view utf8, std::size_t open, const DollarQuoteRule &rule) {
    return find_dollar_quote(utf8, open, rule);
}

std::optional<std::size_t> block_comment_end(std::u32string_view cps, std::size_t i, const LexicalRules &rules) {
    // An absent answer means that no comment starts here, which differs from an unclosed comment.
    if (cps[i] != '/' || i + 1 >= cps.size() || cps[i + 1] != '*') return std::nullopt;
    return block_comment_close(cps, i, rules.nested_comments);
}

bool starts_line_comment(std::u32string_view cps, std::size_t i, const LexicalRules &rules) {
    if (rules.hash_comments && cps[i] == '#') return true;
    if (cps[i] != '-' || i + 1 >= cps.size() || cps[i + 1] != '-') return false;
    if (!rules.dashes_need_blank) return true;
    // Under this rule "a--1" holds no comment, as a digit follows the dashes. Dashes that end the
    // text pass an absent value, which counts as a comment.
    return dashes_comment_before(i + 2 < cps.size() ? std::optional<char32_t>(cps[i + 2]) : std::nullopt);
}

std::size_t skip_whitespace(std::u32string_view cps, std::size_t from) {
    while (from < cps.size() && is_whitespace(cps[from])) ++from;
    return from;
}

}  // namespace morvex::util::sql
