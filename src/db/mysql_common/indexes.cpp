#include "db/mysql_common/indexes.hpp"

#include <map>
#include <utility>

#include "db/mysql_common/literals.hpp"

namespace morvex::db::mysql_common {

std::string show_index_statement(std::string_view database, std::string_view table) {
    return "SHOW INDEX FROM " + quote_mysql_ident(database) + "." + quote_mysql_ident(table);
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
