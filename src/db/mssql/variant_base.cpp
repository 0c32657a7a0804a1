#include "db/mssql/variant_base.hpp"

#include <cstdint>
#include <string_view>

#include "db/mssql/libtds_fields.hpp"

namespace morvex::db::mssql {
namespace {

// The path dbdata takes from a DBPROCESS to a column (its first field is the libtds socket): the
// socket's current results, their column array and count, and each column's data.
constexpr std::size_t results_in_socket = 0xa8;
constexpr std::size_t columns_in_results = 0x00;
constexpr std::size_t column_count_in_results = 0x08;
constexpr std::size_t data_in_column = 0x48;
// In the variant record a variant column's data points to: the value's bytes (where dbdata reads
// them), then its size, its length and its server type.
constexpr std::size_t bytes_in_variant = 0x00;
constexpr std::size_t type_in_variant = 0x10;

// The offsets above are those of this one release; the pointers they lead to are followed only when
// the linked library is that release, since another layout could lead them out of its structures.
bool library_is_the_one_read() {
    static const bool known = std::string_view(dbversion()) == "freetds v1.3.17";
    return known;
}

}  // namespace

std::optional<int> variant_base_type(DBPROCESS &process, int column, const BYTE *data) {
    if (!library_is_the_one_read()) return std::nullopt;
    const auto *socket = libtds_field<const void *>(&process, 0);
    if (socket == nullptr || data == nullptr) return std::nullopt;
    const auto *results = libtds_field<const void *>(socket, results_in_socket);
    if (results == nullptr || column < 1 || column > libtds_field<std::uint16_t>(results, column_count_in_results))
        return std::nullopt;
    const auto *columns = libtds_field<const void *const *>(results, columns_in_results);
    const void *column_record = columns == nullptr ? nullptr : columns[column - 1];
    if (column_record == nullptr) return std::nullopt;
    const auto *variant = libtds_field<const void *>(column_record, data_in_column);
    if (variant == nullptr || libtds_field<const BYTE *>(variant, bytes_in_variant) != data) return std::nullopt;
    const auto type = libtds_field<std::int32_t>(variant, type_in_variant);
    if (type <= 0 || type > 0xff) return std::nullopt;
    return type;
}

}  // namespace morvex::db::mssql
