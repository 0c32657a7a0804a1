#include "db/mysql_common/indexes.hpp"

#include <map>
#include <utility>

#include "db/mysql_common/catalog_rows.hpp"
#include "db/mysql_common/literals.hpp"

namespace morvex::db::mysql_common {

boost::asio::awaitable<Result<std::vector<records::IndexInfo>>> list_indexes(const Pool &pool,
                                                                            const std::string &database,
                                                                            const std::string & /*schema*/,
                                                                            const std::string &table) {
    auto listing = list_records(pool, show_index_statement(database, table), {}, index_key_part_from_row);
    auto parts = co_await std::move(listing);
    if (!parts) co_return std::move(parts).error();
    co_return group_index_key_parts(std::move(parts).value());
}

std::string show_index_statement(std::string_view database, std::string_view table) {
    return "SHOW INDEX FROM " + quote_mysql_ident(database) + "." + quote_mysql_ident(table);
}

Result<IndexKeyPart> index_key_part_from_row(const Rows &rows, std::size_t row) {
    auto texts = required_texts<2>(rows, row, {"Key_name", "Column_name"});
    if (!texts) return std::move(texts).error();
    auto &[key_name, column_name] = *texts;
    return IndexKeyPart{std::move(key_name), std::move(column_name), optional_integer(rows, row, "Non_unique") == 0,
                        optional_text(rows, row, "Index_type").value_or("BTREE")};
}

std::vector<records::IndexInfo> group_index_key_parts(std::vector<IndexKeyPart> parts) {
    // std::string orders its bytes as unsigned values: the byte order of the UTF-8 names.
    std::map<std::string, records::IndexInfo> indexes;
    for (auto &part : parts) {
        const auto found = indexes.find(part.key_name);
        if (found != indexes.end()) {
            found->second.columns.push_back(std::move(part.column_name));
            continue;
        }
        records::IndexInfo index{part.key_name, {std::move(part.column_name)}, part.unique, std::move(part.index_type)};
        indexes.emplace(std::move(part.key_name), std::move(index));
    }
    std::vector<records::IndexInfo> listed;
    listed.reserve(indexes.size());
    for (auto &[name, index] : indexes) listed.push_back(std::move(index));
    return listed;
}

}  // namespace morvex::db::mysql_common
