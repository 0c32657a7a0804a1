// The requests that create a table from column definitions and alter one by an ordered list of
// operations. Both lists may be empty for the reader (refusing that is the driver's business), and
// the first element that cannot be read refuses the whole request, so nothing is half-applied.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "records/alter_table_operation.hpp"
#include "records/column_definition.hpp"
#include "records/json_read.hpp"

namespace morvex::records {

struct CreateTableRequest {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string table_name;
    std::vector<ColumnDefinition> columns;

    friend bool operator==(const CreateTableRequest &, const CreateTableRequest &) = default;

    static constexpr std::string_view json_name = "CreateTableRequest";
    static constexpr auto json_fields() {
        using R = CreateTableRequest;
        return std::tuple{field("connection_id", &R::connection_id), field("database", &R::database),
                          field("schema", &R::schema), field("table_name", &R::table_name),
                          field("columns", &R::columns)};
    }
};

struct AlterTableRequest {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string table_name;
    // Applied by the driver in the order received.
    std::vector<AlterTableOperation> operations;

    friend bool operator==(const AlterTableRequest &, const AlterTableRequest &) = default;

    static constexpr std::string_view json_name = "AlterTableRequest";
    static constexpr auto json_fields() {
        using R = AlterTableRequest;
        return std::tuple{field("connection_id", &R::connection_id), field("database", &R::database),
                          field("schema", &R::schema), field("table_name", &R::table_name),
                          field("operations", &R::operations)};
    }
};

}  // namespace morvex::records
