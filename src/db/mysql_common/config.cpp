#include "db/mysql_common/config.hpp"

#include <string>
#include <utility>

#include "db/mysql_common/session_settings.hpp"

namespace morvex::db::mysql_common {
namespace {

struct CategoryPrefix {
    std::string_view prefix;
    std::string_view category;
};

// Tried in order, the first match decides; prefixes without a trailing underscore also take longer
// words (character_sets_dir is a character-set setting).
constexpr CategoryPrefix category_prefixes[] = {
    {"innodb_", "InnoDB"},
    {"performance_schema", "Performance Schema"},
    {"ssl_", "SSL / TLS"},
    {"tls_", "SSL / TLS"},
    {"log_", "Logging"},
    {"binlog_", "Logging"},
    {"relay_log", "Logging"},
    {"max_", "Limits & Timeouts"},
    {"net_", "Limits & Timeouts"},
    {"wait_", "Limits & Timeouts"},
    {"character_set", "Character Sets"},
    {"collation", "Character Sets"},
    {"slave_", "Replication"},
    {"replica_", "Replication"},
    {"gtid_", "Replication"},
    {"optimizer_", "Optimizer"},
    {"sort_", "Optimizer"},
    {"join_", "Optimizer"},
    {"tmp_", "Optimizer"},
};

constexpr std::string_view general_category = "General";

}  // namespace

std::string_view mysql_setting_category(std::string_view name) {
    for (const auto &[prefix, category] : category_prefixes)
        if (name.starts_with(prefix)) return category;
    return general_category;
}

records::ServerSetting server_setting_from_row(const Rows &rows, std::size_t row) {
    records::ServerSetting setting;
    setting.name = rows.text(row, 0).value_or("");
    setting.setting = rows.text(row, 1).value_or("");
    setting.category = std::string(mysql_setting_category(setting.name));
    setting.context = "dynamic";
    setting.set_by_program = set_by_this_program(setting.name);
    return setting;
}

Task<std::vector<records::ServerSetting>> get_server_config(const Pool &pool) {
    auto reading = query_on(pool, server_variables_query);
    auto rows = co_await std::move(reading);
    if (!rows) co_return std::move(rows).error();
    std::vector<records::ServerSetting> settings;
    settings.reserve(rows->size());
    for (std::size_t row = 0; row < rows->size(); ++row) settings.push_back(server_setting_from_row(*rows, row));
    co_return settings;
}

}  // namespace morvex::db::mysql_common
