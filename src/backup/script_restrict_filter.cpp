// Dropping a plain dump's own restrict lines; see script_restrict_filter.hpp.
#include "backup/script_restrict_filter.hpp"

#include <vector>

#include "util/sql/text_model.hpp"

namespace morvex::backup {
namespace {

// A longer line is never a restrict line; it is judged by its start alone.
constexpr std::size_t held_line_limit = 4096;

enum class LineKind { blank, comment, restrict_command, unrestrict_command, other };

struct JudgedLine {
    LineKind kind;
    std::string key;  // the argument of a restrict or unrestrict command
};

JudgedLine judge(std::string_view line, bool whole) {
    whole = whole && line.size() <= held_line_limit;
    const std::string_view text = util::sql::trim(line);
    if (text.empty()) return {whole ? LineKind::blank : LineKind::other, {}};
    if (text.starts_with("--")) return {LineKind::comment, {}};
    if (!whole || !text.starts_with('\\')) return {LineKind::other, {}};
    const auto words = util::sql::split_tokens(text, util::sql::is_whitespace);
    if (words.size() != 2) return {LineKind::other, {}};
    if (words[0] == "\\restrict") return {LineKind::restrict_command, std::string(words[1])};
    if (words[0] == "\\unrestrict") return {LineKind::unrestrict_command, std::string(words[1])};
    return {LineKind::other, {}};
}

// The line's own end, which stays when its text is dropped.
std::string_view ending_of(std::string_view line) { return line.ends_with('\n') ? "\n" : ""; }

}  // namespace

std::string ScriptRestrictFilter::feed(std::string_view bytes) {
    std::string out;
    while (!bytes.empty()) {
        if (!before_first_statement_ && !key_) {  // nothing left to look for
            out.append(bytes);
            break;
        }
        const auto newline = bytes.find('\n');
        const auto piece = bytes.substr(0, newline == std::string_view::npos ? bytes.size() : newline + 1);
        bytes.remove_prefix(piece.size());
        const bool line_ends = piece.ends_with('\n');
        if (passing_) {
            out.append(piece);
            passing_ = !line_ends;
            continue;
        }
        line_.append(piece);
        if (line_ends) {
            settle(line_, out);
            line_.clear();
        } else if (line_.size() > held_line_limit) {
            settle_long_line(out);
            line_.clear();
            passing_ = true;
        }
    }
    return out;
}

std::string ScriptRestrictFilter::finish() {
    std::string out;
    if (!line_.empty() && !passing_) settle(line_, out);
    line_.clear();
    if (!pending_.empty()) {
        // The script ended with its own closing line (and blank or comment lines): drop its text.
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) out.append(pending_, newline);
        pending_.clear();
    }
    return out;
}

void ScriptRestrictFilter::settle(const std::string &line, std::string &out) {
    const JudgedLine judged = judge(line, true);
    if (before_first_statement_) {
        if (judged.kind == LineKind::restrict_command) {
            key_ = judged.key;
            before_first_statement_ = false;
            out.append(ending_of(line));
            return;
        }
        out.append(line);
        if (judged.kind != LineKind::blank && judged.kind != LineKind::comment) before_first_statement_ = false;
        return;
    }
    if (judged.kind == LineKind::unrestrict_command && judged.key == *key_) {
        out.append(pending_);  // an earlier one was not the last: it stays, and psql refuses it
        pending_ = line;
        return;
    }
    const bool trails = judged.kind == LineKind::blank || judged.kind == LineKind::comment;
    if (!pending_.empty() && trails && pending_.size() + line.size() <= held_line_limit) {
        pending_.append(line);
        return;
    }
    out.append(pending_);
    pending_.clear();
    out.append(line);
}

void ScriptRestrictFilter::settle_long_line(std::string &out) {
    const bool comment = judge(line_, false).kind == LineKind::comment;
    if (before_first_statement_) {
        out.append(line_);
        if (!comment) before_first_statement_ = false;
        return;
    }
    out.append(pending_);
    pending_.clear();
    out.append(line_);
}

}  // namespace morvex::backup
