// The refusal of a keyless row; see change_order.hpp.
#include "db/change_order.hpp"

#include <fmt/format.h>

namespace morvex::db {

runtime::Result<void> require_key_values(const std::vector<records::ColumnValue> &keys, std::string_view operation) {
    if (!keys.empty()) return runtime::ok();
    return runtime::make_error(fmt::format("Cannot {} row: no primary key values provided", operation));
}

}  // namespace morvex::db
