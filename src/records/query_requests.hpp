// The requests of the query console and the table grid: a script to run, explain or validate, and
// one page of a table's rows. In a page request's array form only `count` may be left off the end:
// `filter` has no default, so it must be present (null for none), and `sort` before it as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "records/enums.hpp"
#include "records/json_read.hpp"

namespace morvex::records {

struct ExecuteQueryRequest {
    std::string connection_id;
    std::string database;
    std::string sql;
    // The id under which a running execution can be cancelled.
    std::optional<std::string> request_id;

    friend bool operator==(const ExecuteQueryRequest &, const ExecuteQueryRequest &) = default;

    static constexpr std::string_view json_name = "ExecuteQueryRequest";
    static constexpr auto json_fields() {
        using R = ExecuteQueryRequest;
        return std::tuple{field("connection_id", &R::connection_id), field("database", &R::database),
                          field("sql", &R::sql),
                          defaulted("request_id", &R::request_id, [] { return std::optional<std::string>{}; })};
    }
};

struct SortSpec {
    std::string column;
    SortDirection direction = SortDirection::Asc;

    friend bool operator==(const SortSpec &, const SortSpec &) = default;

    static constexpr std::string_view json_name = "SortSpec";
    static constexpr auto json_fields() {
        return std::tuple{field("column", &SortSpec::column), field("direction", &SortSpec::direction)};
    }
};

struct FetchRowsRequest {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string table;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    // Most significant key first.
    std::vector<SortSpec> sort;
    // The body of a WHERE clause; the empty text stays a text.
    std::optional<std::string> filter;
    bool count = true;

    friend bool operator==(const FetchRowsRequest &, const FetchRowsRequest &) = default;

    static constexpr std::string_view json_name = "FetchRowsRequest";
    static constexpr auto json_fields() {
        using R = FetchRowsRequest;
        return std::tuple{field("connection_id", &R::connection_id),
                          field("database", &R::database),
                          field("schema", &R::schema),
                          field("table", &R::table),
                          field("offset", &R::offset),
                          field("limit", &R::limit),
                          defaulted("sort", &R::sort, [] { return std::vector<SortSpec>{}; }),
                          field("filter", &R::filter),
                          defaulted("count", &R::count, [] { return true; })};
    }
};

}  // namespace morvex::records
