// GO-line batching of SQL Server scripts and the statements that must run in a batch of their
// own. Invariant: a GO line is only recognised outside strings, bracketed names and block
// comments, so a "GO" inside a literal that spans lines stays inside its batch.
#include "util/sql/sql_server_batches.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "util/sql/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util::sql {
namespace {

// Cuts a script into batches line by line, carrying a scan state across lines so that a GO line
// counts only while no quote, bracket or block comment is open. Each batch text is then split into
// statements, and those that must run alone become texts of their own while their neighbours are
// joined again. The repeat count travels beside the texts and never multiplies them.
enum class LineScan { None, SingleQuote, DoubleQuote, Bracket, BlockComment };

// The repeat count of a GO line ("GO", "GO 3", "go +2 -- note"); absent for any other line.
std::optional<std::uint32_t> go_line_count(std::string_view line) {
    // The comment is cut off first, so "GO 2 -- note" leaves two tokens. A third token, as in "GO
    // 2 x", makes the line ordinary text.
    const auto tokens = split_tokens(line.substr(0, line.find("--")), is_whitespace, 3);
    if (tokens.empty() || tokens.size() > 2 || !ascii_iequals(tokens[0], "GO")) return std::nullopt;
    if (tokens.size() == 1) return 1;
    std::string_view digits = tokens[1];
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t count = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // The limit is tested after each digit, so the 64-bit value cannot wrap: at most
        // 4294967295 * 10 + 9 is formed. "GO 4294967296" is therefore an ordinary line, while "GO
        // 0" yields a present count of 0.
        count = count * 10 + static_cast<std::uint64_t>(c - '0');
        if (count > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(count);
}

// The scan state after an ordinary line. Every delimiter is ASCII, so bytes serve as code points.
LineScan scan_line(std::string_view line, LineScan state) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        switch (state) {
        case LineScan::None:
            // The state is still None here, so a quote inside the comment opens nothing for the
            // next line.
            if (c == '-' && next == '-') return state;  // the rest of the line is a comment
            if (c == '\'') {
                state = LineScan::SingleQuote;
            } else if (c == '"') {
                state = LineScan::DoubleQuote;
            } else if (c == '[') {
                state = LineScan::Bracket;
            } else if (c == '/' && next == '*') {
                state = LineScan::BlockComment;
                ++i;
            }
            break;
        case LineScan::SingleQuote:
        case LineScan::DoubleQuote:
        case LineScan::Bracket: {
            const char close = state == LineScan::SingleQuote ? '\'' : state == LineScan::DoubleQuote ? '"' : ']';
            if (c != close) break;
            // In 'a''b' the second quote sees the third and both are skipped, so only the last one
            // closes. An opening "[" inside brackets has no effect.
            if (next == close) {
                ++i;  // doubled: both stay inside
            } else {
                state = LineScan::None;
            }
            break;
        }
        case LineScan::BlockComment:
            if (c == '*' && next == '/') {
                state = LineScan::None;
                ++i;
            }
            break;
        }
    }
    return state;
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), word) != choices.end();
}

}  // namespace

std::vector<GoBatch> split_go_batches(std::string_view script) {
    std::vector<GoBatch> batches;
    const auto add_batch = [&](std::string_view text, std::uint32_t repeat) {
        const std::string_view batch = trim(text);
        // Blank text, as between two GO lines, and a count of 0 both add no batch.
        if (!batch.empty() && repeat > 0) batches.push_back(GoBatch{std::string(batch), repeat});
    };
    LineScan state = LineScan::None;
    std::size_t batch_start = 0;
    for (std::size_t line_start = 0; line_start < script.size();) {
        const std::size_t line_feed = script.find('\n', line_start);
        // The line feed belongs to its line, so every pass moves forward, even over an empty line.
        const std::size_t line_end = line_feed == std::string_view::npos ? script.size() : line_feed + 1;
        const std::string_view line = script.substr(line_start, line_end - line_start);
        const auto count = state == LineScan::None ? go_line_count(line) : std::nullopt;
        if (count) {
            add_batch(script.substr(batch_start, line_start - batch_start), *count);
            // The GO line falls in neither batch, and the state stays None because the line is not
            // scanned.
            batch_start = line_end;
        } else {
            state = scan_line(line, state);
        }
        line_start = line_end;
    }
    // Text after the last GO runs once; if nothing follows it, the empty rest is dropped.
    add_batch(script.substr(batch_start), 1);
    return batches;
}

bool needs_own_batch(std::string_view statement) {
    const auto words = leading_words(statement, 4);
    // A missing word reads as empty and matches no choice, so a bare "CREATE" gives false.
    const auto word = [&](std::size_t i) { return i < words.size() ? std::string_view(words[i]) : std::string_view(); };
    const auto module = [](std::string_view w) {
        return is_one_of(w, {"VIEW", "PROC", "PROCEDURE", "FUNCTION", "TRIGGER"});
    };
    // ALTER SCHEMA, unlike CREATE SCHEMA, may share a batch.
    if (word(0) == "ALTER") return module(word(1));
    if (word(0) != "CREATE") return false;
    if (module(word(1)) || word(1) == "SCHEMA") return true;
    return word(1) == "OR" && word(2) == "ALTER" && (module(word(3)) || word(3) == "SCHEMA");
}

std::vector<std::string> split_sql_server_batch(std::string_view batch) {
    const auto statements = split_statements(batch, SqlDialect::SqlServer);
    // With nothing to isolate, the batch goes back exactly as written, also when the splitter
    // finds no statement.
    if (std::none_of(statements.begin(), statements.end(), [](const std::string &s) { return needs_own_batch(s); })) {
        return {std::string(batch)};
    }
    std::vector<std::string> texts;
    // These views point into `statements`, which must stay alive and unchanged until the last
    // close_run.
    std::vector<std::string_view> run;
    const auto close_run = [&] {
        // Neighbours share one text because a T-SQL variable lives only as long as its batch.
        if (!run.empty()) texts.push_back(fmt::format("{}", fmt::join(run, ";\n")));
        run.clear();
    };
    for (const std::string &statement : statements) {
        if (needs_own_batch(statement)) {
            // Flushing first keeps the order: a, b, CREATE VIEW v, c becomes "a;\nb", the view,
            // then c.
            close_run();
            texts.push_back(statement);
        } else {
            run.push_back(statement);
        }
    }
    close_run();
    return texts;
}

std::vector<SqlServerBatchGroup> split_sql_server_script(std::string_view script) {
    std::vector<SqlServerBatchGroup> groups;
    for (const GoBatch &batch : split_go_batches(script)) {
        groups.push_back(SqlServerBatchGroup{split_sql_server_batch(batch.text), batch.repeat});
    }
    return groups;
}

}  // namespace morvex::util::sql
