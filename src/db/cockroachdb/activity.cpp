/*
 * Supplies CockroachDB's session statement and id check to the shared pg_common helpers, which do
 * the work on the pool.
 */
#include "db/cockroachdb/activity.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "db/pg_common/activity.hpp"
#include "db/pg_common/cancel.hpp"
#include "db/pg_common/monitor_fields.hpp"
#include "util/hex.hpp"

namespace morvex::db::cockroachdb {
namespace {

// The emptiness test is needed because all_of is true for an empty range.
bool is_session_id(std::string_view id) { return !id.empty() && std::all_of(id.begin(), id.end(), util::is_hex_digit); }

}  // namespace

Task<std::vector<records::SessionInfo>> get_server_activity(const pg_common::Pool &pool) {
    return pg_common::list_view(pool, server_activity_query, pg_common::session_info_from_pg_row);
}

// The id is taken by value, so the coroutine owns it; `pool` is a reference and must outlive the
// task.
Task<void> cancel_session_statements(const pg_common::Pool &pool, std::string session_id) {
    if (!is_session_id(session_id)) co_return make_error(invalid_session_id_message);
    auto cancelling = pg_common::cancel_server_session(pool, pg_common::SessionId{std::move(session_id)});
    co_return co_await std::move(cancelling);
}

}  // namespace morvex::db::cockroachdb
