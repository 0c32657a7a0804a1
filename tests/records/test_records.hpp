// Small records with the shapes the readers must handle: required, optional, defaulted and
// optional-with-default fields, nested lists, pairs and enums.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "records/enums.hpp"
#include "records/json_read.hpp"

namespace morvex::records::testing {

struct Query {
    std::string connection_id;
    std::string database;
    std::string sql;
    // Being optional in type and also listed as defaulted, this field has an explicit fallback of
    // no value.
    std::optional<std::string> request_id;

    static constexpr std::string_view json_name = "Query";
    // Pairs each JSON key with a pointer to its member. The entries have different types, hence a
    // tuple, and being static it can be asked for without a record at hand.
    static constexpr auto json_fields() {
        return std::tuple{field("connection_id", &Query::connection_id), field("database", &Query::database),
                          field("sql", &Query::sql),
                          defaulted("request_id", &Query::request_id, [] { return std::optional<std::string>{}; })};
    }
};

struct Sort {
    std::string column;
    // Asc is what a freshly made Sort holds. The field is not listed as defaulted below, so this
    // initializer is no declared fallback for a missing key.
    SortDirection direction = SortDirection::Asc;

    static constexpr std::string_view json_name = "Sort";
    static constexpr auto json_fields() {
        return std::tuple{field("column", &Sort::column), field("direction", &Sort::direction)};
    }
};

// Defaulted fields on both sides of an optional field without a default.
struct Page {
    std::string table;
    std::uint64_t offset = 0;
    // A narrow unsigned type beside the 64-bit offset: 65535 is the largest value it can hold, so
    // range checks depend on the member's own type.
    std::uint16_t port = 0;
    std::vector<Sort> sort;
    std::optional<std::string> filter;
    // The same default stands here and in the lambda below; change both together, or a Page made
    // in code and one read without the key would differ.
    bool count = true;

    static constexpr std::string_view json_name = "Page";
    static constexpr auto json_fields() {
        return std::tuple{
            field("table", &Page::table),   field("offset", &Page::offset),
            field("port", &Page::port),     defaulted("sort", &Page::sort, [] { return std::vector<Sort>{}; }),
            field("filter", &Page::filter), defaulted("count", &Page::count, [] { return true; })};
    }
};

// Gathers a list of records, a signed 32-bit number, two enums and a free JSON value. The list and
// the limit have no fallback, the other three do.
struct Keys {
    std::vector<ColumnValue> primary_key_values;
    std::int32_t limit = 0;
    SshAuthMethod method = SshAuthMethod::Password;
    DbType db_type = DbType::Postgres;
    Json value;

    static constexpr std::string_view json_name = "Keys";
    static constexpr auto json_fields() {
        return std::tuple{field("primary_key_values", &Keys::primary_key_values), field("limit", &Keys::limit),
                          defaulted("method", &Keys::method, [] { return SshAuthMethod::Password; }),
                          defaulted("db_type", &Keys::db_type, [] { return DbType::Postgres; }),
                          defaulted("value", &Keys::value, [] { return Json(); })};
    }
};

// A record with a single field, the smallest case for the object and array forms.
struct Single {
    std::string connection_id;

    static constexpr std::string_view json_name = "Single";
    static constexpr auto json_fields() { return std::tuple{field("connection_id", &Single::connection_id)}; }
};

// Has one secret without a fallback and one with, so both secret forms of a field description are
// in use.
struct Login {
    std::string password;
    std::optional<std::string> ssh_password;

    static constexpr std::string_view json_name = "Login";
    static constexpr auto json_fields() {
        return std::tuple{
            secret_field("password", &Login::password),
            secret_defaulted("ssh_password", &Login::ssh_password, [] { return std::optional<std::string>{}; })};
    }
};

}  // namespace morvex::records::testing
