// The text-protocol form of a prepared statement; see parameter_literals.hpp. Invariant: the
// placeholders are found by the code scanner's reading of the session, so a "?" inside a string,
// a quoted name or a comment is never replaced.
#include "db/mysql_common/parameter_literals.hpp"

#include <vector>

#include <fmt/format.h>

#include "db/client_errors.hpp"
#include "util/sql/code_tokens.hpp"
#include "util/sql/lexical_rules.hpp"

namespace morvex::db::mysql_common {
namespace {

// The byte offsets of the placeholders under one reading.
std::vector<std::size_t> placeholders(std::string_view sql, util::sql::Reading reading) {
    std::vector<std::size_t> offsets;
    util::sql::CodeScanner scanner(sql, reading);
    for (auto token = scanner.next_token(); token; token = scanner.next_token()) {
        if (token->kind == util::sql::CodeToken::Kind::Symbol && token->text == "?") offsets.push_back(token->begin);
    }
    return offsets;
}

}  // namespace

runtime::Result<std::string> with_parameter_literals(std::string_view sql, std::span<const std::string> texts,
                                                     Backslashes backslashes) {
    using util::sql::Reading;
    // Without backslash escapes a "..." is stepped over alike as a string and as a name.
    const auto offsets = placeholders(sql, backslashes == Backslashes::plain ? Reading::MySqlNoBackslashEscapes
                                                                             : Reading::MySql);
    if (backslashes == Backslashes::escape && placeholders(sql, Reading::MySqlAnsiQuotes) != offsets)
        return configuration_error("the statement's placeholders stand elsewhere under ANSI_QUOTES");
    if (offsets.size() != texts.size())
        return configuration_error(
            fmt::format("the statement takes {} parameters, {} were given", offsets.size(), texts.size()));
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        out.append(sql.substr(copied, offsets[i] - copied));
        // Right after a word the quote would make the word its prefix (N'', X'', _utf8mb4'').
        if (!out.empty() && util::sql::continues_name(static_cast<unsigned char>(out.back()))) out += ' ';
        out += mysql_string_literal(texts[i], backslashes);
        copied = offsets[i] + 1;
    }
    out.append(sql.substr(copied));
    return out;
}

}  // namespace morvex::db::mysql_common
