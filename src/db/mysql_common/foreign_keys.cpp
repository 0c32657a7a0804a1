#include "db/mysql_common/foreign_keys.hpp"

namespace morvex::db::mysql_common {

void attach_referential_rules(std::vector<records::ForeignKeyInfo> &key_columns, const ReferentialRules &rules) {
    for (auto &key_column : key_columns) {
        const auto found = rules.find(key_column.name);
        const ReferentialRule rule = found == rules.end() ? ReferentialRule{} : found->second;
        key_column.on_delete = rule.on_delete;
        key_column.on_update = rule.on_update;
    }
}

}  // namespace morvex::db::mysql_common
