// Requests that name one database object: for its DDL, for dropping it, for emptying a table. They
// only carry names, kept exactly as received; which objects exist and which kinds a driver handles
// (`object_type` is free text here) is decided by the driver.
#pragma once

#include <string>
#include <tuple>

#include "records/json_read.hpp"

namespace morvex::records {

// One field list for the two object requests, so the same JSON reads as either.
template <class R>
constexpr auto named_object_fields() {
    return std::tuple{field("connection_id", &R::connection_id), field("database", &R::database),
                      field("schema", &R::schema), field("object_name", &R::object_name),
                      field("object_type", &R::object_type)};
}

struct GetDdlRequest {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string object_name;
    std::string object_type;

    friend bool operator==(const GetDdlRequest &, const GetDdlRequest &) = default;

    static constexpr std::string_view json_name = "GetDdlRequest";
    static constexpr auto json_fields() { return named_object_fields<GetDdlRequest>(); }
};

struct DropObjectRequest {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string object_name;
    std::string object_type;

    friend bool operator==(const DropObjectRequest &, const DropObjectRequest &) = default;

    static constexpr std::string_view json_name = "DropObjectRequest";
    static constexpr auto json_fields() { return named_object_fields<DropObjectRequest>(); }
};

// Names its table under `table_name`, not `table`.
struct TruncateTableRequest {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string table_name;

    friend bool operator==(const TruncateTableRequest &, const TruncateTableRequest &) = default;

    static constexpr std::string_view json_name = "TruncateTableRequest";
    static constexpr auto json_fields() {
        using R = TruncateTableRequest;
        return std::tuple{field("connection_id", &R::connection_id), field("database", &R::database),
                          field("schema", &R::schema), field("table_name", &R::table_name)};
    }
};

}  // namespace morvex::records
