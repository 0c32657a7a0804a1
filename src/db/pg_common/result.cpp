/*
 * Turns the text values of a libpq reply into C++ values, looked up by row and column name. A read
 * finds the column, checks its type OID against the list for the wanted type, tells NULL apart,
 * and only then parses the text; each of these steps that fails gives an error naming the column.
 * The strict read is the optional one plus a refusal of NULL. Counts of affected rows are parsed
 * apart from this, and leniently: they never fail.
 */
#include "db/pg_common/result.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace morvex::db::pg_common {
namespace {

// Type OIDs fixed by the server's catalog.
constexpr Oid bool_oid = 16;
constexpr Oid name_oid = 19;
constexpr Oid int8_oid = 20;
constexpr Oid int4_oid = 23;
constexpr Oid text_oid = 25;
constexpr Oid float8_oid = 701;
constexpr Oid unknown_oid = 705;
constexpr Oid bpchar_oid = 1042;
constexpr Oid varchar_oid = 1043;
constexpr Oid name_array_oid = 1003;
constexpr Oid bpchar_array_oid = 1014;
constexpr Oid varchar_array_oid = 1015;
constexpr Oid text_array_oid = 1009;

// Maps a C++ type to the OIDs it may be read from and to the name used in error messages. The
// primary template has no definition, so a type without a specialization does not compile.
template <class T>
struct Accepted;
template <>
struct Accepted<std::string> {
    static constexpr std::initializer_list<Oid> oids{text_oid, name_oid, bpchar_oid, varchar_oid, unknown_oid};
    static constexpr std::string_view name = "text";
};
// There is no widening or narrowing: an int2 or int8 column read as std::int32_t is refused. A
// statement therefore has to cast to the type its reader asks for, for example with `::int4`.
template <>
struct Accepted<std::int32_t> {
    static constexpr std::initializer_list<Oid> oids{int4_oid};
    static constexpr std::string_view name = "int4";
};
template <>
struct Accepted<std::int64_t> {
    static constexpr std::initializer_list<Oid> oids{int8_oid};
    static constexpr std::string_view name = "int8";
};
template <>
struct Accepted<double> {
    static constexpr std::initializer_list<Oid> oids{float8_oid};
    static constexpr std::string_view name = "float8";
};
template <>
struct Accepted<bool> {
    static constexpr std::initializer_list<Oid> oids{bool_oid};
    static constexpr std::string_view name = "bool";
};

template <>
struct Accepted<TextList> {
    static constexpr std::initializer_list<Oid> oids{text_array_oid, name_array_oid, bpchar_array_oid,
                                                     varchar_array_oid};
    static constexpr std::string_view name = "text[]";
};

Error decoding_error(std::string_view column, std::string_view problem) {
    return make_error(fmt::format("error occurred while decoding column \"{}\": {}", column, problem));
}

// The server's text form of a one-dimensional array: {plain,"quoted \"with\" escapes"}. A NULL
// element, a nested array or a malformed text gives nothing.
std::optional<TextList> parse_text_list(std::string_view text) {
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
    const std::string_view body = text.substr(1, text.size() - 2);
    TextList items;
    // "{}" is an empty list. Without this exit the loop would find an empty unquoted item and
    // refuse the text.
    if (body.empty()) return items;
    std::size_t at = 0;
    while (true) {
        std::string item;
        // A quoted item may hold commas, braces, the word NULL or nothing at all, so none of the
        // checks on unquoted items apply to it. For {a,"b,\"c\""} the items are a and b,"c".
        if (at < body.size() && body[at] == '"') {
            bool closed = false;
            for (++at; at < body.size() && !closed;) {
                const char c = body[at++];
                if (c == '"') closed = true;
                else if (c != '\\') item += c;
                else if (at < body.size()) item += body[at++];
            }
            if (!closed) return std::nullopt;
        } else {
            // With no further comma, find gives npos and min cuts it down to the end of the body.
            const std::size_t end = std::min(body.find(',', at), body.size());
            item = body.substr(at, end - at);
            // The server quotes an empty string and a text that reads NULL, so unquoted they mean
            // a malformed array or a real NULL. A brace here is a nested array.
            if (item.empty() || item == "NULL" || item.find_first_of("{}\"\\") != std::string::npos)
                return std::nullopt;
            at = end;
        }
        items.push_back(std::move(item));
        if (at == body.size()) return items;
        // After an item only a comma or the end may follow, so {"a"b} is refused. A trailing comma
        // as in {a,} leads to one more round, which finds an empty item and refuses that too.
        if (body[at] != ',') return std::nullopt;
        ++at;
    }
}

// Parses the server's text format, not the binary one. Nothing is returned unless the whole text
// is a value of T.
template <class T>
std::optional<T> parse(std::string_view text) {
    if constexpr (std::is_same_v<T, TextList>) {
        return parse_text_list(text);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return std::string(text);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (text == "t") return true;
        if (text == "f") return false;
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, double>) {
        if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
        if (text == "Infinity") return std::numeric_limits<double>::infinity();
        if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    } else {
        T value = 0;
        // Both conditions are needed: from_chars stops quietly at the first character it cannot
        // use, so "12x" gives 12 with `end` short of the text's end, while 2147483648 read as
        // std::int32_t sets `error`.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    }
}

}  // namespace

// An empty text or one that does not start with a digit ends in invalid_argument and gives 0. One
// past the maximum, 18446744073709551616, ends in result_out_of_range and gives the maximum.
std::uint64_t affected_count(std::string_view text) {
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    return error == std::errc{} ? count : 0;
}

std::uint64_t Rows::affected_rows() const {
    // PQcmdTuples only reads the reply, although its declaration does not say so.
    return affected_count(PQcmdTuples(const_cast<PGresult *>(reply_.get())));
}

std::vector<std::string> Rows::column_names() const {
    std::vector<std::string> names;
    const int count = PQnfields(reply_.get());
    names.reserve(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) names.emplace_back(PQfname(reply_.get(), column));
    return names;
}

// Names are compared from the left and the first match wins, so of two columns with the same name
// only the first can be read. Column and row are checked before the value is touched, because
// libpq itself answers a bad index with no more than a default value.
template <ColumnValue T>
Result<std::optional<T>> Rows::get_optional(int row, std::string_view column) const {
    const PGresult *reply = reply_.get();
    int index = -1;
    // Not PQfnumber: it folds unquoted names to lower case.
    for (int at = 0; at < PQnfields(reply) && index < 0; ++at)
        if (column == PQfname(reply, at)) index = at;
    if (index < 0) return decoding_error(column, "the result has no such column");
    if (row < 0 || row >= PQntuples(reply)) return decoding_error(column, fmt::format("there is no row {}", row));

    const Oid type = PQftype(reply, index);
    bool accepted = false;
    for (const Oid oid : Accepted<T>::oids) accepted = accepted || oid == type;
    if (!accepted)
        return decoding_error(column, fmt::format("expected {}, the server sent type OID {}", Accepted<T>::name, type));
    // This comes after the type check, so a NULL in a column of the wrong type still fails. It
    // must precede the parsing, since PQgetvalue gives an empty string for NULL and a text column
    // would then read as "".
    if (PQgetisnull(reply, row, index)) return std::optional<T>{};
    const std::string_view text(PQgetvalue(reply, row, index),
                                static_cast<std::size_t>(PQgetlength(reply, row, index)));
    auto value = parse<T>(text);
    if (!value) return decoding_error(column, fmt::format("\"{}\" is not a valid {}", text, Accepted<T>::name));
    return std::optional<T>(std::move(*value));
}

// The outer level of `value` is failure, the inner one NULL, hence the double dereference at the
// end.
template <ColumnValue T>
Result<T> Rows::get(int row, std::string_view column) const {
    auto value = get_optional<T>(row, column);
    if (!value) return std::move(value).error();
    if (!*value) return decoding_error(column, "unexpected NULL");
    return std::move(**value);
}

// The template bodies are visible only in this file, so the instantiations that others link
// against are made here. A new column type needs an Accepted specialization, a fitting branch in
// parse, a place in the ColumnValue concept, and its pair of lines both here and among the
// header's extern templates.
template Result<std::string> Rows::get(int, std::string_view) const;
template Result<std::int32_t> Rows::get(int, std::string_view) const;
template Result<std::int64_t> Rows::get(int, std::string_view) const;
template Result<double> Rows::get(int, std::string_view) const;
template Result<bool> Rows::get(int, std::string_view) const;
template Result<TextList> Rows::get(int, std::string_view) const;
template Result<std::optional<std::string>> Rows::get_optional(int, std::string_view) const;
template Result<std::optional<std::int32_t>> Rows::get_optional(int, std::string_view) const;
template Result<std::optional<std::int64_t>> Rows::get_optional(int, std::string_view) const;
template Result<std::optional<double>> Rows::get_optional(int, std::string_view) const;
template Result<std::optional<bool>> Rows::get_optional(int, std::string_view) const;
template Result<std::optional<TextList>> Rows::get_optional(int, std::string_view) const;

}  // namespace morvex::db::pg_common
