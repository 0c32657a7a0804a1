// The answer of export_query_to_file: how many rows the file received, and the writer's warning
// about the finished file (cells cut at the spreadsheet limit), none when it has nothing to say.
// json_fields() order is the wire order; both members are always written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/json_read.hpp"

namespace morvex::records {

struct QueryExportResult {
    std::uint64_t rows = 0;
    std::optional<std::string> warning;

    static constexpr std::string_view json_name = "QueryExportResult";
    static constexpr auto json_fields() {
        return std::tuple{field("rows", &QueryExportResult::rows), field("warning", &QueryExportResult::warning)};
    }
};

}  // namespace morvex::records
