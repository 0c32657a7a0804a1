/*
 * Reads the server settings by running the shared pg_common statement and mapping each row with a
 * reader that tolerates NULLs. Only a missing name makes that reader fail; the other fields fall
 * back to a default or stay unset.
 */
#include "db/cockroachdb/config.hpp"

#include <string>
#include <utility>

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/config.hpp"
#include "db/pg_common/monitor_fields.hpp"
#include "db/pg_common/session_settings.hpp"

namespace morvex::db::cockroachdb {

using pg_common::optional_field;
using pg_common::text_or_empty;

Result<records::ServerSetting> server_setting_from_cockroach_row(const pg_common::Rows &rows, int row) {
    auto name = rows.get<std::string>(row, "name");
    if (!name) return std::move(name).error();
    // The braces fill the record by position, so the order here must follow its fields; two
    // swapped texts would still compile.
    records::ServerSetting setting{std::move(name).value(),
                                   text_or_empty(rows, row, "setting"),
                                   optional_field<std::string>(rows, row, "unit"),
                                   optional_field<std::string>(rows, row, "category").value_or("Uncategorized"),
                                   text_or_empty(rows, row, "short_desc"),
                                   text_or_empty(rows, row, "context"),
                                   text_or_empty(rows, row, "source"),
                                   optional_field<bool>(rows, row, "pending_restart").value_or(false)};
    // Worked out after the record is built, from its name and source, so a NULL source is judged
    // as the empty text.
    setting.set_by_program = pg_common::set_by_this_program(setting.name, setting.source);
    return setting;
}

Task<std::vector<records::ServerSetting>> get_server_config(const pg_common::Pool &pool) {
    auto listing = pg_common::list_records(pool, pg_common::server_settings_query, {},
                                           server_setting_from_cockroach_row);
    co_return co_await std::move(listing);
}

}  // namespace morvex::db::cockroachdb
