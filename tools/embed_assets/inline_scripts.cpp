// Scans start tags the way an HTML tokenizer reads them (attribute values may be quoted and may
// hold '>'), so a script element is never mistaken for inline or external.
#include "inline_scripts.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace morvex::embed {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char want, char got) { return want == lower(got); });
}

std::size_t find_ignoring_case(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at) {
        if (starts_with_ignoring_case(text, at, needle)) return at;
    }
    return std::string_view::npos;
}

struct StartTag {
    std::size_t end;  // one past its '>'
    bool has_src;
};

// Reads the attributes of a start tag from `at` (just past its name) to its closing '>'.
std::optional<StartTag> read_start_tag(std::string_view html, std::size_t at) {
    bool has_src = false;
    while (at < html.size()) {
        const char c = html[at];
        if (c == '>') return StartTag{at + 1, has_src};
        if (is_space(c) || c == '/') {
            ++at;
            continue;
        }
        std::string name;
        while (at < html.size() && !is_space(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/') {
            name += lower(html[at++]);
        }
        has_src = has_src || name == "src";
        while (at < html.size() && is_space(html[at])) ++at;
        if (at >= html.size() || html[at] != '=') continue;
        ++at;
        while (at < html.size() && is_space(html[at])) ++at;
        if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
            const std::size_t close = html.find(html[at], at + 1);
            if (close == std::string_view::npos) return std::nullopt;
            at = close + 1;
        } else {
            while (at < html.size() && !is_space(html[at]) && html[at] != '>') ++at;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
    constexpr std::string_view open = "<script";
    constexpr std::string_view close = "</script";
    std::vector<std::string_view> scripts;
    std::size_t at = 0;
    while ((at = find_ignoring_case(html, open, at)) != std::string_view::npos) {
        const std::size_t after_name = at + open.size();
        if (after_name < html.size() && !is_space(html[after_name]) && html[after_name] != '>' &&
            html[after_name] != '/') {
            at = after_name;  // another element whose name starts with "script"
            continue;
        }
        const auto tag = read_start_tag(html, after_name);
        if (!tag) break;
        // An unterminated script runs to the end of the document, as a browser reads it.
        std::size_t end = find_ignoring_case(html, close, tag->end);
        if (end == std::string_view::npos) end = html.size();
        if (!tag->has_src) scripts.push_back(html.substr(tag->end, end - tag->end));
        at = end;
    }
    return scripts;
}

}  // namespace morvex::embed
