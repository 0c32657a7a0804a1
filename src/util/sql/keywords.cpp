// Keyword reading over SQL text: the words after leading comments, and a keyword at a place.
// Invariant: only ASCII letters are folded for a comparison; every other code point must match.
#include "util/sql/keywords.hpp"

#include <fmt/format.h>

namespace morvex::util::sql {
namespace {

// Non-ASCII code points come back unchanged, so the Kelvin sign U+212A is not taken for "k".
char32_t ascii_fold_lower(char32_t cp) { return cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp; }
char32_t ascii_fold_upper(char32_t cp) { return cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp; }
// The code points of `text` after leading whitespace and comments start with `keyword`, compared
// after ASCII upper-casing both.
bool starts_with_upper(std::string_view text, std::string_view keyword) {
    // The two offsets advance separately, because a code point may take a different number of
    // bytes in the text and in the keyword. An empty keyword matches at once.
    std::size_t at = 0;
    for (std::size_t k = 0; k < keyword.size();) {
        if (at >= text.size()) return false;
        if (ascii_fold_upper(next_code_point(text, at)) != ascii_fold_upper(next_code_point(keyword, k))) return false;
    }
    return true;
}

bool is_keyword_separator(char32_t cp) { return cp == '(' || cp == ';' || is_whitespace(cp); }

}  // namespace

std::string_view skip_leading_comments(std::string_view text) {
    for (;;) {
        text = trim_start(text);
        std::size_t skip = std::string_view::npos;
        if (text.starts_with("--") || text.starts_with('#')) {
            skip = text.find('\n');
            if (skip != std::string_view::npos) skip += 1;
        } else if (text.starts_with("/*")) {
            skip = text.find("*/", 2);
            if (skip != std::string_view::npos) skip += 2;
        } else {
            return text;
        }
        // An unterminated comment takes the rest. The empty view returned still points at the end
        // of the caller's text.
        if (skip == std::string_view::npos) return text.substr(text.size());
        text.remove_prefix(skip);
    }
}

bool starts_with_any_keyword(std::string_view text, const std::vector<std::string_view> &keywords) {
    const std::string_view rest = trim_start(skip_leading_comments(trim_start(text)));
    for (std::string_view keyword : keywords) {
        if (starts_with_upper(rest, keyword)) return true;
    }
    return false;
}

std::vector<std::string> leading_words(std::string_view text, std::size_t n) {
    std::vector<std::string> words;
    for (std::string_view token : split_tokens(skip_leading_comments(text), is_keyword_separator, n)) {
        // The upper-cased copies own their characters, so the result may outlive `text`.
        words.push_back(ascii_upper(token));
    }
    return words;
}

std::string leading_keywords(std::string_view text, std::size_t n) {
    return fmt::format("{}", fmt::join(leading_words(text, n), " "));
}

KeywordMatch keyword_at(std::u32string_view code_points, std::size_t index, std::string_view keyword) {
    // `matched` starts true and is only ever cleared, so the loop can run over the whole keyword
    // after a mismatch and still count its full length.
    KeywordMatch match{.matched = true, .length = 0};
    std::size_t at = index;
    for (std::size_t k = 0; k < keyword.size(); ++at) {
        const char32_t expected = next_code_point(keyword, k);
        ++match.length;
        if (at >= code_points.size() || ascii_fold_lower(code_points[at]) != ascii_fold_lower(expected)) {
            match.matched = false;
        }
    }
    // "END" at index 0 of "ENDING" fails here, with length 3. The code point before `index` is not
    // examined: "END" at index 1 of "BEND" matches.
    if (at < code_points.size() && is_word_char(code_points[at])) match.matched = false;
    return match;
}

}  // namespace morvex::util::sql
