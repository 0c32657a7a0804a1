// Reading CQL type texts; see cql_type.hpp. Invariant: only the top level of a text is split, at
// commas outside angle brackets and double quotes, so a quoted user type name may hold any of them.
#include "db/cassandra/cql_type.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::cassandra {
namespace {

constexpr std::array<std::string_view, 21> native_types = {
    "ascii", "bigint",   "blob", "boolean", "counter",   "date",     "decimal", "double", "duration", "float", "inet",
    "int",   "smallint", "text", "time",    "timestamp", "timeuuid", "tinyint", "uuid",   "varchar",  "varint"};

// The pieces between the commas at depth zero, each trimmed.
std::vector<std::string_view> top_level_pieces(std::string_view inner) {
    std::vector<std::string_view> pieces;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t at = 0; at < inner.size(); ++at) {
        const char c = inner[at];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (c == ',' && depth == 0) {
            pieces.push_back(util::sql::trim(inner.substr(start, at - start)));
            start = at + 1;
        }
    }
    pieces.push_back(util::sql::trim(inner.substr(start)));
    return pieces;
}

std::vector<CqlType> parse_each(const std::vector<std::string_view> &pieces) {
    std::vector<CqlType> types;
    types.reserve(pieces.size());
    for (const auto piece : pieces) types.push_back(parse_cql_type(piece));
    return types;
}

std::optional<CqlType> parse_container(std::string_view text) {
    const auto open = text.find('<');
    if (open == std::string_view::npos || !text.ends_with('>')) return std::nullopt;
    const auto outer = util::ascii_lower(util::sql::trim(text.substr(0, open)));
    const auto pieces = top_level_pieces(text.substr(open + 1, text.size() - open - 2));
    if (outer == "list" && pieces.size() == 1) return CqlType::list(parse_cql_type(pieces[0]));
    if (outer == "set" && pieces.size() == 1) return CqlType::set(parse_cql_type(pieces[0]));
    if (outer == "map" && pieces.size() == 2) return CqlType::map(parse_cql_type(pieces[0]), parse_cql_type(pieces[1]));
    if (outer == "tuple") return CqlType::tuple(parse_each(pieces));
    if (outer == "frozen" && pieces.size() == 1) return parse_cql_type(pieces[0]);
    // The dimension is the server's to check; a value is written as a list either way.
    if (outer == "vector" && pieces.size() == 2) return CqlType::list(parse_cql_type(pieces[0]));
    return std::nullopt;
}

std::string_view trim_double_quotes(std::string_view text) {
    const auto first = text.find_first_not_of('"');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of('"') - first + 1);
}

}  // namespace

CqlType parse_cql_type(std::string_view type_text) {
    const auto text = util::sql::trim(type_text);
    if (auto container = parse_container(text)) return std::move(*container);
    auto lowered = util::ascii_lower(text);
    // A type written as a quoted Java class name is a custom type: its values go as quoted strings.
    if (std::find(native_types.begin(), native_types.end(), lowered) != native_types.end() || text.starts_with('\''))
        return CqlType::scalar(std::move(lowered));
    return CqlType::user_defined(std::string(trim_double_quotes(text)));
}

std::string cql_type_text(const CqlType &type) {
    switch (type.kind) {
    case CqlType::Kind::list: return fmt::format("list<{}>", cql_type_text(type.parts[0]));
    case CqlType::Kind::set: return fmt::format("set<{}>", cql_type_text(type.parts[0]));
    case CqlType::Kind::map:
        return fmt::format("map<{}, {}>", cql_type_text(type.parts[0]), cql_type_text(type.parts[1]));
    case CqlType::Kind::tuple: {
        std::vector<std::string> items;
        items.reserve(type.parts.size());
        for (const auto &item : type.parts) items.push_back(cql_type_text(item));
        return fmt::format("tuple<{}>", fmt::join(items, ", "));
    }
    default: return type.name;  // a scalar or user-defined type
    }
}

bool cql_type_has_user_type(const CqlType &type) {
    if (type.kind == CqlType::Kind::user_defined) return true;
    return std::any_of(type.parts.begin(), type.parts.end(), cql_type_has_user_type);
}

}  // namespace morvex::db::cassandra
