/*
 * Turns one SHOW INDEX answer into index records in stages: list_indexes sends the statement,
 * index_key_parts_from_rows reads the rows into key parts, and group_index_key_parts folds the
 * parts that share a key name. A failed query or an unreadable row ends the listing before the
 * grouping, so a partial list is never answered. The stages share no state; each hands its result
 * to the next by value or by move.
 */
#include "db/mysql_common/indexes.hpp"

#include <map>
#include <utility>

#include "db/mysql_common/literals.hpp"
#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mysql_common {

boost::asio::awaitable<Result<std::vector<records::IndexInfo>>> list_indexes(const Pool &pool,
                                                                             const std::string &database,
                                                                             const std::string & /*schema*/,
                                                                             const std::string &table) {
    auto listing = query_on(pool, show_index_statement(database, table));
    auto rows = co_await std::move(listing);
    if (!rows) co_return std::move(rows).error();
    auto parts = index_key_parts_from_rows(*rows);
    if (!parts) co_return std::move(parts).error();
    co_return group_index_key_parts(std::move(parts).value());
}

std::string show_index_statement(std::string_view database, std::string_view table) {
    return "SHOW INDEX FROM " + quote_mysql_ident(database) + "." + quote_mysql_ident(table);
}

Result<std::vector<IndexKeyPart>> index_key_parts_from_rows(const Rows &rows) {
    std::vector<IndexKeyPart> parts;
    parts.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        auto key_name = required_text(rows, row, "Key_name");
        if (!key_name) return std::move(key_name).error();
        // Skips only when the column is present and its value is NULL; an answer with no such
        // column goes on to required_text below. Key_name is read first, so a row whose key name
        // cannot be read fails the listing even when its part would be skipped.
        if (const auto column = rows.column_index("Column_name"); column && rows.raw(row, *column) == nullptr) continue;
        auto column_name = required_text(rows, row, "Column_name");
        if (!column_name) return std::move(column_name).error();
        // An empty optional does not equal 0, which is how an unreadable Non_unique ends up as not
        // unique.
        parts.push_back({std::move(key_name).value(), std::move(column_name).value(),
                         optional_integer(rows, row, "Non_unique") == 0,
                         optional_text(rows, row, "Index_type").value_or("BTREE")});
    }
    return parts;
}

std::vector<records::IndexInfo> group_index_key_parts(std::vector<IndexKeyPart> parts) {
    // std::string orders its bytes as unsigned values: the byte order of the UTF-8 names.
    std::map<std::string, records::IndexInfo> indexes;
    // Parts of one index need not be adjacent: (idx_a, x), (PRIMARY, id), (idx_a, y) gives PRIMARY
    // with id, then idx_a with x and y.
    for (auto &part : parts) {
        const auto found = indexes.find(part.key_name);
        if (found != indexes.end()) {
            found->second.columns.push_back(std::move(part.column_name));
            continue;
        }
        // The key name is copied here because the next line still needs it as the map key.
        records::IndexInfo index{part.key_name, {std::move(part.column_name)}, part.unique, std::move(part.index_type)};
        indexes.emplace(std::move(part.key_name), std::move(index));
    }
    std::vector<records::IndexInfo> listed;
    listed.reserve(indexes.size());
    for (auto &[name, index] : indexes) listed.push_back(std::move(index));
    return listed;
}

}  // namespace morvex::db::mysql_common
