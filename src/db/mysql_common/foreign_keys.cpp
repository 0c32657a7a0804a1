/*
 * Reads a table's foreign keys with two catalog queries, run one after the other, and joins them
 * in memory. Rows of the first become records, rows of the second a map that the last step looks
 * up for each record. A failed query or an undecodable row ends the listing with that error, so no
 * partial list comes out.
 */
#include "db/mysql_common/foreign_keys.hpp"

#include <utility>

#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mysql_common {
namespace {

// KEY_COLUMN_USAGE also lists primary and unique key columns; the IS NOT NULL test drops them, as
// their null references would not pass as required texts.
constexpr const char *key_columns_statement =
    "SELECT CAST(CONSTRAINT_NAME AS CHAR) AS CONSTRAINT_NAME, CAST(COLUMN_NAME AS CHAR) AS COLUMN_NAME, "
    "CAST(REFERENCED_TABLE_NAME AS CHAR) AS REFERENCED_TABLE_NAME, "
    "CAST(REFERENCED_COLUMN_NAME AS CHAR) AS REFERENCED_COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE "
    "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND REFERENCED_TABLE_NAME IS NOT NULL "
    "ORDER BY CONSTRAINT_NAME, ORDINAL_POSITION";

// Limited to one database and table, so the constraint name alone can serve as the map's key.
constexpr const char *rules_statement =
    "SELECT CAST(CONSTRAINT_NAME AS CHAR) AS CONSTRAINT_NAME, CAST(DELETE_RULE AS CHAR) AS DELETE_RULE, "
    "CAST(UPDATE_RULE AS CHAR) AS UPDATE_RULE FROM information_schema.REFERENTIAL_CONSTRAINTS "
    "WHERE CONSTRAINT_SCHEMA = ? AND TABLE_NAME = ?";

}  // namespace

// The references are read again after the first suspension, so the caller must keep the arguments
// alive until the result arrives.
boost::asio::awaitable<Result<std::vector<records::ForeignKeyInfo>>> list_foreign_keys(const Pool &pool,
                                                                                       const std::string &database,
                                                                                       const std::string & /*schema*/,
                                                                                       const std::string &table) {
    auto key_listing = list_records(pool, key_columns_statement, {database, table}, foreign_key_column_from_row);
    auto key_columns = co_await std::move(key_listing);
    if (!key_columns) co_return std::move(key_columns).error();
    // Asked also when there is no key column: the rules' failure is the listing's failure either way.
    auto rule_listing = query_on(pool, rules_statement, {database, table});
    auto rule_rows = co_await std::move(rule_listing);
    if (!rule_rows) co_return std::move(rule_rows).error();
    auto rules = referential_rules_from_rows(*rule_rows);
    if (!rules) co_return std::move(rules).error();
    attach_referential_rules(*key_columns, *rules);
    co_return std::move(key_columns).value();
}

Result<records::ForeignKeyInfo> foreign_key_column_from_row(const Rows &rows, std::size_t row) {
    auto texts = required_texts<4>(
        rows, row, {"CONSTRAINT_NAME", "COLUMN_NAME", "REFERENCED_TABLE_NAME", "REFERENCED_COLUMN_NAME"});
    if (!texts) return std::move(texts).error();
    // Bound by position: the order here must match the column names asked for above.
    auto &[name, column, referenced_table, referenced_column] = *texts;
    return records::ForeignKeyInfo{std::move(name), std::move(column), std::move(referenced_table),
                                   std::move(referenced_column)};
}

Result<ReferentialRules> referential_rules_from_rows(const Rows &rows) {
    ReferentialRules rules;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        auto texts = required_texts<3>(rows, row, {"CONSTRAINT_NAME", "DELETE_RULE", "UPDATE_RULE"});
        if (!texts) return std::move(texts).error();
        auto &[name, on_delete, on_update] = *texts;
        rules.insert_or_assign(std::move(name), ReferentialRule{std::move(on_delete), std::move(on_update)});
    }
    return rules;
}

void attach_referential_rules(std::vector<records::ForeignKeyInfo> &key_columns, const ReferentialRules &rules) {
    for (auto &key_column : key_columns) {
        const auto found = rules.find(key_column.name);
        // Copied, not moved out, since the columns of a composite key share one entry: for a key
        // over (a, b) that deletes with CASCADE, both records find the same rule and each gets
        // CASCADE.
        const ReferentialRule rule = found == rules.end() ? ReferentialRule{} : found->second;
        key_column.on_delete = rule.on_delete;
        key_column.on_update = rule.on_update;
    }
}

}  // namespace morvex::db::mysql_common
