/*
 * Borrows a pooled connection to have the server check a statement, and turns a blank text, a
 * missing connection, a failed check and a refusal alike into a ValidationError value.
 */
#include "db/pg_common/validate.hpp"

#include "util/sql/text_model.hpp"

namespace morvex::db::pg_common {
namespace {

std::optional<records::ValidationError> unchecked(std::string message) {
    return records::ValidationError{std::move(message), std::nullopt};
}

}  // namespace

Task<std::optional<records::ValidationError>> validate_query(const Pool &pool, std::string sql) {
    if (util::sql::trim(sql).empty()) co_return unchecked("Empty query");
    auto lease = co_await pool.acquire();
    if (!lease) co_return unchecked(lease.message());
    auto connection = std::move(lease).value();
    auto checking = connection->check_statement(sql);
    auto checked = co_await std::move(checking);
    // Done ahead of every return below, so a broken connection is marked whatever the outcome.
    if (!connection->usable()) connection.mark_for_close();
    if (!checked) co_return unchecked(checked.message());
    // The outer result says whether the check ran, the inner optional whether the server refused
    // the text.
    if (!*checked) co_return std::nullopt;
    auto refusal = std::move(**checked);
    co_return records::ValidationError{std::move(refusal.message), refusal.position};
}

}  // namespace morvex::db::pg_common
