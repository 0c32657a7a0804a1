// Stand-in for the client layer's response reader until it lands on main (removed then).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "db/mysql_common/values.hpp"

namespace morvex::db::mysql_common {

struct ResultColumn {
    std::string name;
    ColumnDefinition definition;
};

struct ResponseReader {
    virtual ~ResponseReader() = default;
    virtual void result_set(std::span<const ResultColumn> columns) = 0;
    virtual void row(const RowCells &cells) = 0;
    virtual void end_of_result(std::uint64_t affected_rows) = 0;
};

}  // namespace morvex::db::mysql_common
