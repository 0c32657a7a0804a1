// JSON text parsing with a nesting cap and position-only refusals; see json_text.hpp.
#include "records/json_text.hpp"

#include <fmt/format.h>

namespace morvex::records {
namespace {

// Deepest nesting of arrays and objects outside strings. A malformed text may miscount; the parser
// refuses it afterwards anyway.
std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Line and column (both from 1) of the byte at `offset`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return {line, offset - line_start + 1};
}

}  // namespace

Result<Json> parse_json_text(std::string_view text) {
    if (nesting_depth(text) > max_json_depth) {
        return make_error(fmt::format("invalid JSON: nested deeper than {} levels", max_json_depth));
    }
    try {
        return Json::parse(text);
    } catch (const Json::parse_error &error) {
        // The error's own text quotes the input; only its position is kept.
        const auto [line, column] = line_and_column(text, error.byte > 0 ? error.byte - 1 : 0);
        return make_error(fmt::format("invalid JSON at line {} column {}", line, column));
    } catch (const Json::out_of_range &) {
        return make_error("invalid JSON: a number is out of range");
    }
}

}  // namespace morvex::records
