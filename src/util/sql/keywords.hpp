// Keyword reading over SQL text: the first words of a statement after its leading comments, and
// whether a keyword stands at a place in decoded code points. Invariant: only ASCII letters are
// folded for a comparison, so a keyword never matches a word that merely looks like it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/sql/text_model.hpp"

namespace morvex::util::sql {

// The rest of the text after leading whitespace and "--", "#" and "/* */" comments (every dialect).
std::string_view skip_leading_comments(std::string_view text);

// Plain ASCII case-insensitive prefix test after leading comments; no word boundary.
bool starts_with_any_keyword(std::string_view text, const std::vector<std::string_view> &keywords);

// The first n words after leading comments (split at whitespace, "(" and ";"), ASCII upper-cased.
std::vector<std::string> leading_words(std::string_view text, std::size_t n);
// The same words joined by one space.
std::string leading_keywords(std::string_view text, std::size_t n);

struct KeywordMatch {
    bool matched = false;
    std::size_t length = 0;  // the keyword's length in code points, reported either way
};
// The keyword stands at `index` (ASCII case-insensitive) and is followed by the end or a non-word
// code point.
KeywordMatch keyword_at(std::u32string_view code_points, std::size_t index, std::string_view keyword);

}  // namespace morvex::util::sql
