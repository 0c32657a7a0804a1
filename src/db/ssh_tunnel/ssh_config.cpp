// The SSH configuration lookup; see ssh_config.hpp.
#include "db/ssh_tunnel/ssh_config.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "db/ssh_tunnel/port_text.hpp"
#include "records/json_writer.hpp"
#include "util/ascii.hpp"
#include "util/home_directory.hpp"
#include "util/private_files.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db {
namespace {

using util::sql::trim;

// Serves both split_keyword and the splitting of Host patterns, so both go by one notion of white
// space.
bool is_whitespace(char32_t code_point) { return util::sql::is_whitespace(code_point); }

// The keyword up to the first white space or "=", and the rest of the line.
std::pair<std::string, std::string_view> split_keyword(std::string_view line) {
    // `at` moves only past accepted code points, so the separator stays in the rest: "Port=22"
    // gives "port" and "=22". A line without a separator is all keyword, with an empty rest.
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t next = at;
        const char32_t code_point = util::sql::next_code_point(line, next);
        if (code_point == U'=' || is_whitespace(code_point)) break;
        at = next;
    }
    return {util::ascii_lower(line.substr(0, at)), line.substr(at)};
}

std::string_view directive_value(std::string_view raw) {
    // The first trim exposes a "=" that follows spaces, the second drops the spaces after it: " =
    // 22" becomes "22".
    auto value = trim(raw);
    while (value.starts_with('=')) value.remove_prefix(1);
    return trim(value);
}

// Strips each end on its own, so quotes need not pair up. The result is a view into the argument's
// bytes.
std::string_view without_quotes(std::string_view value) {
    const auto is_quote = [](char c) { return c == '\'' || c == '"'; };
    while (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_quote(value.back())) value.remove_suffix(1);
    return value;
}

// A Host line matches when a plain pattern matches and no negated one does.
bool host_line_matches(const std::vector<std::string_view> &patterns, std::string_view alias) {
    // A negated hit returns at once and overrides earlier matches: "* !db" rejects "db" wherever
    // the "!db" stands. A line of negated patterns alone never matches.
    bool matched = false;
    for (const auto pattern : patterns) {
        if (pattern.starts_with('!')) {
            if (host_pattern_matches(pattern.substr(1), alias)) return false;
        } else if (host_pattern_matches(pattern, alias)) {
            matched = true;
        }
    }
    return matched;
}

// The alias a matching Host line gives the entry: its first pattern that is a plain name.
std::string alias_of(const std::vector<std::string_view> &patterns, std::string_view alias) {
    // The result can differ from the alias asked for: "Host *.corp db1 db2" looked up as "db2"
    // gives "db1", while "Host *" gives the caller's own alias.
    for (const auto pattern : patterns) {
        if (!pattern.starts_with('!') && pattern.find_first_of("*?") == std::string_view::npos) {
            return std::string(pattern);
        }
    }
    return std::string(alias);
}

template <class T>
void set_once(std::optional<T> &field, T value) {
    if (!field) field = std::move(value);
}

}  // namespace

bool host_pattern_matches(std::string_view pattern, std::string_view alias) {
    std::size_t p = 0;
    std::size_t a = 0;
    // Position of the latest "*", with star_alias marking where the text after its run starts. On
    // a mismatch the run grows by one byte and matching resumes behind the star: for "*b" against
    // "abb" the run grows to "a", then to "ab", and the last "b" matches.
    std::size_t star = std::string_view::npos;
    std::size_t star_alias = 0;
    while (a < alias.size()) {
        // Tested before the literal comparison, so a "*" byte in the alias cannot use up the
        // pattern's star as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_alias = a;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || util::ascii_lower(pattern[p]) == util::ascii_lower(alias[a]))) {
            ++p;
            ++a;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            a = ++star_alias;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Leftover stars match nothing, so "db*" accepts "db"; any other leftover pattern byte fails
    // the match.
    return p == pattern.size();
}

std::optional<SshConfigEntry> parse_ssh_config(std::string_view text, std::string_view alias) {
    SshConfigEntry entry;
    std::optional<std::string> chosen_alias;
    // Directives above the first Host line apply to every alias.
    bool applies = true;
    bool matched = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trim(text.substr(0, end));
        // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.starts_with('#')) continue;
        const auto [keyword, raw_value] = split_keyword(line);
        const auto value = directive_value(raw_value);
        if (keyword == "host") {
            const auto patterns = util::sql::split_tokens(value, is_whitespace);
            applies = !patterns.empty() && host_line_matches(patterns, alias);
            if (applies) {
                matched = true;
                // The first matching Host line names the entry; later matching blocks can still
                // fill fields that are empty.
                set_once(chosen_alias, alias_of(patterns, alias));
            }
        } else if (keyword == "match") {
            // Reported even inside a block that does not apply, unlike Include and the proxy
            // directives below. Everything after it is skipped until the next Host line.
            entry.has_unsupported_directives = true;
            applies = false;
        } else if (!applies) {
            continue;
        } else if (keyword == "hostname") {
            set_once(entry.host_name, std::string(value));
        } else if (keyword == "user") {
            set_once(entry.user, std::string(value));
        } else if (keyword == "port") {
            // If read_port_text yields no port, the field stays empty and a later Port line can
            // still set it.
            if (!entry.port) entry.port = read_port_text(value);
        } else if (keyword == "identityfile") {
            if (!entry.identity_file) entry.identity_file = util::expand_tilde(without_quotes(value));
        } else if (keyword == "include" || keyword == "proxyjump" || keyword == "proxycommand") {
            entry.has_unsupported_directives = true;
        }
    }
    const bool any_field = entry.host_name || entry.port || entry.user || entry.identity_file;
    // A matching Host block without directives still gives an entry, as do directives above the
    // first Host line when no block matches.
    if (!any_field && !matched && !entry.has_unsupported_directives) return std::nullopt;
    entry.alias = chosen_alias ? std::move(*chosen_alias) : std::string(alias);
    return entry;
}

Result<std::optional<SshConfigEntry>> ssh_config_lookup(std::string_view alias) {
    alias = trim(alias);
    if (alias.empty()) return std::optional<SshConfigEntry>{};
    const auto home = util::home_directory();
    if (!home) return std::optional<SshConfigEntry>{};
    const auto path = std::filesystem::path(*home) / ".ssh" / "config";
    struct stat info {};
    // Checked before reading so that an absent file means "no entry" instead of an error.
    if (::stat(path.c_str(), &info) != 0) return std::optional<SshConfigEntry>{};
    std::string text;
    if (const auto error = util::read_whole_file(path, text)) {
        return make_error(
            fmt::format("Failed to read {}: {}", records::with_valid_utf8(path.string()), error.message()));
    }
    // The whole text is checked before any line is parsed, so one malformed byte, even in a
    // comment or another host's block, fails the lookup.
    if (records::scan_text(text) == records::TextShape::invalid_utf8) {
        return make_error(fmt::format("Failed to read {}: stream did not contain valid UTF-8",
                                      records::with_valid_utf8(path.string())));
    }
    return parse_ssh_config(text, alias);
}

}  // namespace morvex::db
