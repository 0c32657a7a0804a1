// One column to create: an element of a create-table request and the column of an add-column
// operation. Its own header because both table_requests.hpp and alter_table_operation.hpp need it.
// `default_value` has no default of its own: the array form carries it too, null for none.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "records/json_read.hpp"

namespace morvex::records {

struct ColumnDefinition {
    std::string name;
    // The type as the database's SQL spells it; the driver places it into the DDL.
    std::string data_type;
    bool is_nullable = false;
    bool is_primary_key = false;
    // An SQL expression; the empty text is a default, distinct from none.
    std::optional<std::string> default_value;

    friend bool operator==(const ColumnDefinition &, const ColumnDefinition &) = default;

    static constexpr std::string_view json_name = "ColumnDefinition";
    static constexpr auto json_fields() {
        using C = ColumnDefinition;
        return std::tuple{field("name", &C::name), field("data_type", &C::data_type),
                          field("is_nullable", &C::is_nullable), field("is_primary_key", &C::is_primary_key),
                          field("default_value", &C::default_value)};
    }
};

}  // namespace morvex::records
