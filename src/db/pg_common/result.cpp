#include "db/pg_common/result.hpp"

#include <charconv>
#include <initializer_list>
#include <limits>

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

template <class T>
struct Accepted;
template <>
struct Accepted<std::string> {
    static constexpr std::initializer_list<Oid> oids{text_oid, name_oid, bpchar_oid, varchar_oid, unknown_oid};
    static constexpr std::string_view name = "text";
};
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

Error decoding_error(std::string_view column, std::string_view problem) {
    return make_error(fmt::format("error occurred while decoding column \"{}\": {}", column, problem));
}

template <class T>
std::optional<T> parse(std::string_view text) {
    if constexpr (std::is_same_v<T, std::string>) {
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
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    }
}

}  // namespace

std::vector<std::string> Rows::column_names() const {
    std::vector<std::string> names;
    const int count = PQnfields(reply_.get());
    names.reserve(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) names.emplace_back(PQfname(reply_.get(), column));
    return names;
}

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
    if (PQgetisnull(reply, row, index)) return std::optional<T>{};
    const std::string_view text(PQgetvalue(reply, row, index), static_cast<std::size_t>(PQgetlength(reply, row, index)));
    auto value = parse<T>(text);
    if (!value) return decoding_error(column, fmt::format("\"{}\" is not a valid {}", text, Accepted<T>::name));
    return std::optional<T>(std::move(*value));
}

template <ColumnValue T>
Result<T> Rows::get(int row, std::string_view column) const {
    auto value = get_optional<T>(row, column);
    if (!value) return std::move(value).error();
    if (!*value) return decoding_error(column, "unexpected NULL");
    return std::move(**value);
}

template Result<std::string> Rows::get(int, std::string_view) const;
template Result<std::int32_t> Rows::get(int, std::string_view) const;
template Result<std::int64_t> Rows::get(int, std::string_view) const;
template Result<double> Rows::get(int, std::string_view) const;
template Result<bool> Rows::get(int, std::string_view) const;
template Result<std::optional<std::string>> Rows::get_optional(int, std::string_view) const;
template Result<std::optional<std::int32_t>> Rows::get_optional(int, std::string_view) const;
template Result<std::optional<std::int64_t>> Rows::get_optional(int, std::string_view) const;
template Result<std::optional<double>> Rows::get_optional(int, std::string_view) const;
template Result<std::optional<bool>> Rows::get_optional(int, std::string_view) const;

}  // namespace morvex::db::pg_common
