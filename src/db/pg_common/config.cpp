#include "db/pg_common/config.hpp"

#include <string>
#include <utility>

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/session_settings.hpp"

namespace morvex::db::pg_common {

Result<records::ServerSetting> server_setting_from_pg_row(const Rows &rows, int row) {
    auto texts = required_texts<6>(rows, row, {"name", "setting", "category", "short_desc", "context", "source"});
    if (!texts) return std::move(texts).error();
    auto pending_restart = rows.get<bool>(row, "pending_restart");
    if (!pending_restart) return std::move(pending_restart).error();
    auto &[name, setting, category, description, context, source] = *texts;
    const bool ours = set_by_this_program(name, source);
    return records::ServerSetting{
        std::move(name),     std::move(setting),     optional_field<std::string>(rows, row, "unit"),
        std::move(category), std::move(description), std::move(context),
        std::move(source),   *pending_restart,       ours};
}

Task<std::vector<records::ServerSetting>> get_server_config(const Pool &pool) {
    auto listing = list_records(pool, server_settings_query, {}, server_setting_from_pg_row);
    co_return co_await std::move(listing);
}

}  // namespace morvex::db::pg_common
