#include "db/mssql/variant_base.hpp"

#include <cstdint>

#include "db/mssql/libtds_fields.hpp"

namespace morvex::db::mssql {
namespace {

// The path dbdata takes from a DBPROCESS to a column (its first field is the libtds socket): the
// socket's current results, their column array and count, and each column's data.
constexpr std::size_t results_in_socket = 0xa8;
constexpr std::size_t columns_in_results = 0x00;
constexpr std::size_t column_count_in_results = 0x08;
constexpr std::size_t data_in_column = 0x48;
// In a column: its type, the character conversion libtds reads its text through, and the size of
// the current value.
constexpr std::size_t type_in_column = 0x14;
constexpr std::size_t conversion_in_column = 0x28;
constexpr std::size_t size_in_column = 0x64;
// In the variant record a variant column's data points to: the value's bytes (where dbdata reads
// them, none for an empty value), then its size, its length and its server type.
constexpr std::size_t bytes_in_variant = 0x00;
constexpr std::size_t type_in_variant = 0x10;

// libtds's record of variant column `column` (from 1) in the current results, when the layout
// holds: the column is there and names itself a sql_variant, with its variant record.
void *variant_column_record(DBPROCESS &process, int column) {
    // Another release's layout could lead these offsets out of its structures.
    if (!libtds_is_the_release_read()) return nullptr;
    const auto *socket = libtds_field<const void *>(&process, 0);
    if (socket == nullptr) return nullptr;
    const auto *results = libtds_field<const void *>(socket, results_in_socket);
    if (results == nullptr || column < 1 || column > libtds_field<std::uint16_t>(results, column_count_in_results))
        return nullptr;
    auto *const *columns = libtds_field<void *const *>(results, columns_in_results);
    void *record = columns == nullptr ? nullptr : columns[column - 1];
    if (record == nullptr || libtds_field<std::int32_t>(record, type_in_column) != variant_type ||
        libtds_field<const void *>(record, data_in_column) == nullptr)
        return nullptr;
    return record;
}

}  // namespace

std::optional<int> variant_base_type(DBPROCESS &process, int column, const BYTE *data) {
    const void *record = variant_column_record(process, column);
    if (record == nullptr || data == nullptr) return std::nullopt;
    const auto *variant = libtds_field<const void *>(record, data_in_column);
    // An empty value keeps no bytes: dbdata then gives db-lib's own empty buffer instead.
    const auto *bytes = libtds_field<const BYTE *>(variant, bytes_in_variant);
    const bool empty = bytes == nullptr && libtds_field<std::int32_t>(record, size_in_column) == 0;
    if (bytes != data && !empty) return std::nullopt;
    const auto type = libtds_field<std::int32_t>(variant, type_in_variant);
    if (type <= 0 || type > 0xff) return std::nullopt;
    return type;
}

void forget_variant_conversion(DBPROCESS &process, int column) {
    if (void *record = variant_column_record(process, column))
        set_libtds_field<const void *>(record, conversion_in_column, nullptr);
}

}  // namespace morvex::db::mssql
