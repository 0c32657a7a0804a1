/*
 * Turns process list rows into session records, and turns a pid received as text into a KILL QUERY
 * statement. The pid is parsed to a number and printed again, so the statement is built from the
 * number alone. The listing and the cancel both run on the pool the caller passes in.
 */
#include "db/mysql_common/activity.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mysql_common {
namespace {

// "Time" in whole seconds; a value beyond 32 bits is not read.
std::optional<double> session_duration_ms(const Rows &rows, std::size_t row) {
    const auto seconds = optional_integer(rows, row, "Time");
    if (!seconds || *seconds < std::numeric_limits<std::int32_t>::min() ||
        *seconds > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    // The conversion to double comes before the multiplication, so the product cannot overflow an
    // integer: 12 seconds gives 12000.0. Negative seconds within the range pass through.
    return static_cast<double>(*seconds) * 1000.0;
}

}  // namespace

std::optional<std::uint64_t> parse_decimal_id(std::string_view id) {
    // Only one sign is removed: "+42" gives 42, while "++42" fails the digit check below.
    if (id.starts_with('+')) id.remove_prefix(1);
    if (id.empty()) return std::nullopt;
    for (const char c : id)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [stop, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    // The digits are already checked, so this catches overflow: 18446744073709551615 is read,
    // 18446744073709551616 is refused.
    if (error != std::errc() || stop != id.data() + id.size()) return std::nullopt;
    return value;
}

records::SessionInfo session_info_from_row(const Rows &rows, std::size_t row) {
    records::SessionInfo session;
    // An unreadable id leaves the pid at its default, and the row is still listed.
    if (const auto id = optional_integer(rows, row, "Id")) session.pid = std::to_string(*id);
    session.user = optional_text(rows, row, "User").value_or("");
    session.database = optional_text(rows, row, "db").value_or("");
    session.state = optional_text(rows, row, "Command").value_or("");
    session.query = optional_text(rows, row, "Info").value_or("");
    session.duration_ms = session_duration_ms(rows, row);
    session.client_addr = optional_text(rows, row, "Host").value_or("");
    return session;
}

Task<std::vector<records::SessionInfo>> get_server_activity(const Pool &pool) {
    return list_records(pool, server_activity_query, {}, session_info_from_row);
}

Result<std::string> kill_query_statement(std::string_view pid) {
    const auto parsed = parse_decimal_id(pid);
    if (!parsed) return make_error(invalid_pid_message);
    // Leading zeros and the plus sign vanish here: "+007" becomes "KILL QUERY 7".
    return fmt::format("KILL QUERY {}", *parsed);
}

Task<void> cancel_query(const Pool &pool, std::string pid) {
    auto statement = kill_query_statement(pid);
    if (!statement) co_return std::move(statement).error();
    // Success is the server accepting the KILL: whether that session was running anything is not asked.
    auto killing = execute_on(pool, std::move(statement).value());
    co_return co_await std::move(killing);
}

}  // namespace morvex::db::mysql_common
