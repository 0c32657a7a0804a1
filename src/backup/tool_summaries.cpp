// The summaries that turn a tool's exit code and error output into one verdict or message, and
// the line tests they share with the keeping of a tool's messages: tool_failure_reason,
// pick_error_line, what pg_restore's progress lines say, summarize_pg_restore and
// summarize_psql_failure (declared in tool_run.hpp).
// Invariant: lines are matched as written or ASCII-lower-cased, never altered in what is given back.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "backup/tool_run.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::backup {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// An unsigned decimal integer: an optional "+", then ASCII digits only, fitting 64 bits.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view trim_end(std::string_view text) {
    std::size_t kept = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (!util::sql::is_whitespace(util::sql::next_code_point(text, pos))) kept = pos;
    }
    return text.substr(0, kept);
}

// The words of the text (split at Unicode whitespace) joined by single spaces.
std::string collapse_whitespace(std::string_view text) {
    return fmt::format("{}", fmt::join(util::sql::split_tokens(text, util::sql::is_whitespace), " "));
}

// Lower-cased phrases that show pg_restore never reached, or lost, the database; tested in this order.
constexpr std::array<std::string_view, 11> connection_failure_phrases{"connection to server",
                                                                      "connection to database",
                                                                      "could not connect to",
                                                                      "password authentication failed",
                                                                      "no password supplied",
                                                                      "could not translate host name",
                                                                      "connection refused",
                                                                      "server closed the connection unexpectedly",
                                                                      "timeout expired",
                                                                      "no pg_hba.conf entry",
                                                                      "fatal:"};

// pg_restore's own lines begin with its name; those of its messages that are not progress go on
// with their level.
constexpr std::string_view pg_restore_prefix = "pg_restore: ";
constexpr std::array<std::string_view, 4> pg_restore_levels{"error: ", "warning: ", "detail: ", "hint: "};
// The progress lines with which --verbose announces an item of the archive it is about to restore.
constexpr std::array<std::string_view, 4> pg_restore_item_starts{"creating ", "processing ", "executing ",
                                                                 "restoring large object "};

bool is_pg_restore_progress(std::string_view line) {
    if (!line.starts_with(pg_restore_prefix)) return false;
    const auto said = line.substr(pg_restore_prefix.size());
    return std::ranges::none_of(pg_restore_levels, [&](std::string_view level) { return said.starts_with(level); });
}

constexpr std::string_view ignored_errors_marker = "errors ignored on restore:";

std::optional<std::uint64_t> ignored_error_count(const std::vector<std::string> &lines) {
    for (const auto &line : lines) {
        const auto at = line.find(ignored_errors_marker);
        if (at == std::string::npos) continue;
        const std::string_view after = std::string_view(line).substr(at + ignored_errors_marker.size());
        if (auto count = unsigned_decimal(util::sql::trim(after))) return count;
    }
    return std::nullopt;
}

// psql's own complaint about a line of the script, such as a refused backslash command:
// "psql:file:12: error: ...".
constexpr std::string_view psql_line_error = ": error: ";

bool is_psql_line_error(std::string_view line) {
    return line.starts_with("psql:") && !line.starts_with("psql: ") && contains(line, psql_line_error);
}

bool is_psql_error_line(std::string_view line) {
    return contains(line, "ERROR:") || contains(line, "FATAL:") || line.starts_with("psql: error:") ||
           is_psql_line_error(line);
}

// The level of a line in the form psql reports the script's messages in, "psql:{file}:{line}:
// {level}", as opposed to a line that merely holds such a word, as a notice's text may; "" for
// any other line.
std::string_view psql_script_message_level(std::string_view line) {
    if (!line.starts_with("psql:") || line.starts_with("psql: ")) return {};
    for (auto at = line.find(": "); at != std::string_view::npos; at = line.find(": ", at + 1)) {
        const auto location = line.substr(0, at);
        if (!unsigned_decimal(location.substr(location.rfind(':') + 1))) continue;
        const auto said = line.substr(at + 2);
        for (const std::string_view level : {"ERROR:", "FATAL:", "error: "})
            if (said.starts_with(level)) return level;
        return {};
    }
    return {};
}

// The line psql reported its failure on. psql stops at a script's first error, so that is the last
// line in psql's form of a server's ERROR or FATAL (a notice of the script that imitates one comes
// before it), else the last of psql's own complaints (a refused command, a lost connection);
// without either (psql could not connect, say), the first line that names an error.
std::size_t psql_failure_line(const std::vector<std::string_view> &lines) {
    std::optional<std::size_t> own_complaint;
    for (std::size_t i = lines.size(); i-- > 0;) {
        const auto level = psql_script_message_level(lines[i]);
        if (level == "ERROR:" || level == "FATAL:") return i;
        if (level == "error: " && !own_complaint) own_complaint = i;
    }
    if (own_complaint) return *own_complaint;
    std::size_t first = 0;
    while (first < lines.size() && !is_psql_error_line(lines[first])) ++first;
    return first;
}

struct PsqlError {
    std::string detail;
    std::optional<std::uint64_t> line_number;
};

PsqlError read_psql_error(std::string_view line, std::uint64_t lines_before_script) {
    auto cause = line.find("ERROR:");
    if (cause == std::string_view::npos) cause = line.find("FATAL:");
    if (cause == std::string_view::npos && is_psql_line_error(line)) cause = line.find(psql_line_error) + 2;
    if (cause != std::string_view::npos && line.starts_with("psql:")) {
        // "psql:file:12: ERROR:  ..." — the number follows the last colon, so a drive letter or a
        // colon in the file name does not disturb it.
        std::string_view location = trim_end(line.substr(0, cause));
        while (location.ends_with(':')) location.remove_suffix(1);
        const auto colon = location.rfind(':');
        const auto number = colon == std::string_view::npos ? location : location.substr(colon + 1);
        auto line_number = unsigned_decimal(util::sql::trim(number));
        // psql counts the lines sent ahead of the script too; the user knows only the script's.
        if (line_number && *line_number <= lines_before_script) line_number.reset();
        if (line_number) *line_number -= lines_before_script;
        return {collapse_whitespace(line.substr(cause)), line_number};
    }
    std::string_view rest = line;
    while (rest.starts_with("psql: error:")) rest.remove_prefix(std::string_view("psql: error:").size());
    return {collapse_whitespace(util::sql::trim(rest)), std::nullopt};
}

std::string psql_message(std::optional<std::int32_t> exit_code, const PsqlError &error) {
    if (exit_code == 3 && error.line_number && contains(error.detail, "backslash commands are restricted"))
        return fmt::format("Restore stopped at line {} of the SQL file: it holds a psql command (a backslash "
                           "command), which a restore never runs. Statements before it were already applied; "
                           "nothing after it ran.",
                           *error.line_number);
    if (exit_code == 3 && error.line_number)
        return fmt::format("Restore stopped at line {} of the SQL file: {}. Statements before it were already "
                           "applied; nothing after it ran.",
                           *error.line_number, error.detail);
    if (exit_code == 3)
        return fmt::format("Restore stopped at the first error: {}. Statements before it were already applied; "
                           "nothing after it ran.",
                           error.detail);
    if (exit_code == 2 && error.line_number)
        return fmt::format("Restore stopped at line {} of the SQL file: the connection to the server was lost ({}). "
                           "Statements before it were already applied; nothing after it ran.",
                           *error.line_number, error.detail);
    if (exit_code == 2) return fmt::format("psql could not connect to the database: {}", error.detail);
    if (error.line_number) return fmt::format("psql restore failed at line {}: {}", *error.line_number, error.detail);
    return fmt::format("psql restore failed: {}", error.detail);
}

}  // namespace

std::string tool_end_text(const platform::ChildExit &exit) {
    if (exit.code) return fmt::format("it exited with code {}", *exit.code);
    const char *description = ::sigdescr_np(exit.signal);
    if (!description) return fmt::format("it was ended by signal {}", exit.signal);
    return fmt::format("it was ended by signal {} ({})", exit.signal, description);
}

std::string tool_failure_reason(std::string_view error_output, const platform::ChildExit &exit) {
    const auto said = util::sql::trim(error_output);
    // A tool that was killed, or crashed, often leaves no word of its own.
    if (said.empty()) return tool_end_text(exit) + ".";
    if (!exit.code) return fmt::format("{}; {}.", said, tool_end_text(exit));
    return std::string(error_output);
}

bool names_a_failure(std::string_view line) {
    const auto holds = [line](std::string_view word) {
        for (std::size_t at = 0; at + word.size() <= line.size(); ++at)
            if (util::ascii_iequals(line.substr(at, word.size()), word)) return true;
        return false;
    };
    return holds("error") || holds("fatal");
}

bool is_detail_or_hint(std::string_view line) {
    const auto text = util::sql::trim(line);
    return text.starts_with("DETAIL:") || text.starts_with("HINT:");
}

std::string pick_error_line(const std::vector<std::string> &lines) {
    for (const auto &line : lines)
        if (names_a_failure(line)) return line;
    return lines.empty() ? std::string() : lines.back();
}

void PgRestoreProgress::read(std::string_view line) {
    if (line.starts_with(pg_restore_prefix)) {
        const auto said = line.substr(pg_restore_prefix.size());
        if (said.starts_with("error: ")) item_open_ = false;
        if (std::ranges::any_of(pg_restore_item_starts,
                                [&](std::string_view start) { return said.starts_with(start); })) {
            restored_ = restored_ || item_open_;
            item_open_ = true;
        }
    }
}

std::string without_pg_restore_progress(std::string_view error_output) {
    std::string kept;
    for (std::size_t start = 0; start < error_output.size();) {
        const auto end = std::min(error_output.find('\n', start), error_output.size() - 1);
        const auto line = error_output.substr(start, end + 1 - start);
        if (!is_pg_restore_progress(line)) kept.append(line);
        start = end + 1;
    }
    return kept;
}

RestoreOutcome summarize_pg_restore(std::optional<std::int32_t> exit_code, const std::vector<std::string> &lines) {
    for (const auto &line : lines) {
        const std::string lower = util::ascii_lower(line);
        for (const auto phrase : connection_failure_phrases)
            if (contains(lower, phrase)) return outcome::ConnectionFailed{line};
    }
    if (exit_code == 0) return outcome::Succeeded{};
    if (exit_code == 1)
        if (auto count = ignored_error_count(lines)) return outcome::IgnoredErrors{*count};
    return outcome::Failed{pick_error_line(lines)};
}

std::string summarize_psql_failure(std::optional<std::int32_t> exit_code, std::string_view stderr_text,
                                   std::uint64_t lines_before_script) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const auto end = stderr_text.find('\n', start);
        lines.push_back(trim_end(stderr_text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    const std::size_t error_at = psql_failure_line(lines);
    if (error_at == lines.size()) {
        std::string_view last = "no error output";
        for (const auto line : lines)
            if (!util::sql::trim(line).empty()) last = util::sql::trim(line);
        const std::string code = exit_code ? std::to_string(*exit_code) : "none";
        return fmt::format("psql restore failed (exit code {}): {}", code, last);
    }

    std::string message = psql_message(exit_code, read_psql_error(lines[error_at], lines_before_script));
    for (std::size_t i = error_at + 1; i < lines.size(); ++i) {
        if (contains(lines[i], "ERROR:") || lines[i].starts_with("psql:")) break;
        if (is_detail_or_hint(lines[i])) message += " " + collapse_whitespace(lines[i]);
    }
    return message;
}

}  // namespace morvex::backup
