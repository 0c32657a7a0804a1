// MssqlDriver's end of another server session by its id, on the shared client. Invariant: the id
// reaches the KILL statement only as a number this program wrote; any other text is refused unsent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/mssql/driver.hpp"
#include "util/sql/numeric.hpp"

namespace morvex::db::mssql {
namespace {

// An optional sign and decimal digits within 32 bits, nothing else (no blanks).
std::optional<std::int32_t> session_id(std::string_view text) {
    // read_whole takes a leading "-" but no "+"; a "+" may not bring a "-" with it.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    return util::sql::read_whole<std::int32_t>(text);
}

}  // namespace

Task<void> MssqlDriver::cancel_query(const records::CancelQueryRequest &request) {
    // SQL Server names no statement run: KILL ends the whole session, whatever it runs.
    const auto id = session_id(request.pid);
    if (!id) co_return make_error("Invalid session id");
    // Whether the id is another session's, or positive at all, is the server's to judge.
    co_return co_await execute_in("", fmt::format("KILL {}", *id));
}

}  // namespace morvex::db::mssql
