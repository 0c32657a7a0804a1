#include "db/cassandra/export_statement.hpp"

#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::cassandra {
namespace {

bool is_cql_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text from its first code on: past blanks, line comments ("--", "//", up to "\n" or "\r")
// and block comments ("/* ... */", which do not nest in CQL). Empty when nothing but those remains.
std::string_view past_leading_comments(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto rest = text.substr(at);
        if (is_cql_blank(rest.front())) {
            ++at;
        } else if (rest.starts_with("--") || rest.starts_with("//")) {
            const auto end = text.find_first_of("\r\n", at);
            if (end == std::string_view::npos) return {};
            at = end;
        } else if (rest.starts_with("/*")) {
            const auto end = text.find("*/", at + 2);
            if (end == std::string_view::npos) return {};
            at = end + 2;
        } else {
            break;
        }
    }
    return text.substr(at);
}

}  // namespace

bool starts_as_cql_query(std::string_view statement) {
    const auto code = past_leading_comments(statement);
    std::size_t word = 0;
    while (word < code.size() && is_word_char(code[word])) ++word;
    return util::ascii_iequals(code.substr(0, word), "SELECT");
}

}  // namespace morvex::db::cassandra
