// Requests that carry rows into a table or describe an export. Row values are kept exactly as the
// JSON reader delivered them: unsigned, signed and floating numbers stay apart, so integers beyond
// 2^53 pass through unrounded. Row lengths are not compared with `columns`: the driver or export decides.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "records/import_rows.hpp"
#include "records/json_read.hpp"

namespace morvex::records {

struct ImportDataRequest {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string table;
    // The columns each row fills, in the order of the row's values.
    std::vector<std::string> columns;
    ImportRows rows;

    friend bool operator==(const ImportDataRequest &, const ImportDataRequest &) = default;

    static constexpr std::string_view json_name = "ImportDataRequest";
    static constexpr auto json_fields() {
        using R = ImportDataRequest;
        return std::tuple{field("connection_id", &R::connection_id),
                          field("database", &R::database),
                          field("schema", &R::schema),
                          field("table", &R::table),
                          field("columns", &R::columns),
                          field("rows", &R::rows)};
    }
};

// `format` is free text here; the export command refuses the names it does not support.
struct ExportRequest {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string table;
    std::string format;
    std::optional<std::string> filter;

    friend bool operator==(const ExportRequest &, const ExportRequest &) = default;

    static constexpr std::string_view json_name = "ExportRequest";
    static constexpr auto json_fields() {
        using R = ExportRequest;
        return std::tuple{field("connection_id", &R::connection_id),
                          field("database", &R::database),
                          field("schema", &R::schema),
                          field("table", &R::table),
                          field("format", &R::format),
                          field("filter", &R::filter)};
    }
};

struct QueryExportRequest {
    std::string connection_id;
    std::string database;
    std::string sql;
    std::string format;
    std::optional<std::string> table_name;

    friend bool operator==(const QueryExportRequest &, const QueryExportRequest &) = default;

    static constexpr std::string_view json_name = "QueryExportRequest";
    static constexpr auto json_fields() {
        using R = QueryExportRequest;
        return std::tuple{field("connection_id", &R::connection_id), field("database", &R::database),
                          field("sql", &R::sql), field("format", &R::format), field("table_name", &R::table_name)};
    }
};

// Rows the interface already holds: complete in the record. `connection_id` names the connection
// that read them, whose engine's SQL forms an SQL export then writes; none, or one no longer open,
// gives the Generic forms. No connection is used for anything else.
struct ExportResultRequest {
    std::vector<std::string> columns;
    std::vector<std::vector<Json>> rows;
    std::string format;
    std::optional<std::string> table_name;
    std::optional<std::string> connection_id;

    friend bool operator==(const ExportResultRequest &, const ExportResultRequest &) = default;

    static constexpr std::string_view json_name = "ExportResultRequest";
    static constexpr auto json_fields() {
        using R = ExportResultRequest;
        return std::tuple{field("columns", &R::columns), field("rows", &R::rows), field("format", &R::format),
                          field("table_name", &R::table_name),
                          defaulted("connection_id", &R::connection_id, [] { return std::optional<std::string>{}; })};
    }
};

}  // namespace morvex::records
