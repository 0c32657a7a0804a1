/*
 * Has the server prepare a statement on a pooled session and turns each failure into a
 * ValidationError value. validate_query answers blank text itself and passes on a failed lease's
 * message unchanged; a failed preparation goes through validation_message. That one strips the
 * server's prefix with helpers that each eat from the front of the same view, so their order must
 * follow the message's layout.
 */
#include "db/mysql_common/validate.hpp"

#include "util/sql/text_model.hpp"

namespace morvex::db::mysql_common {
namespace {

std::optional<records::ValidationError> refusal(std::string message) {
    return records::ValidationError{std::move(message), std::nullopt};
}

bool consume(std::string_view &text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// One or more decimal digits: the server's error number.
bool consume_number(std::string_view &text) {
    const std::size_t digits = text.find_first_not_of("0123456789");
    // Position 0 means no leading digit; npos means the text is empty or digits to its end,
    // leaving no SQLSTATE to follow.
    if (digits == 0 || digits == std::string_view::npos) return false;
    text.remove_prefix(digits);
    return true;
}

// The five characters of an SQLSTATE in its brackets.
bool consume_sqlstate(std::string_view &text) {
    constexpr std::size_t length = 5;
    // The size is tested after the bracket is eaten, so removing five characters stays within the
    // view.
    if (!consume(text, " (") || text.size() < length) return false;
    text.remove_prefix(length);
    return consume(text, "): ");
}

}  // namespace

std::string validation_message(std::string_view client_error_text) {
    std::string_view message = client_error_text;
    const bool from_server = consume(message, "error returned from database: ") && consume_number(message) &&
                             consume_sqlstate(message);
    // A match that fails halfway leaves `message` partly eaten, hence the untouched text in that
    // case. "error returned from database: 1064 (42000): bad syntax" gives "bad syntax".
    return std::string(from_server ? message : client_error_text);
}

Task<std::optional<records::ValidationError>> validate_query(const Pool &pool, std::string sql) {
    if (util::sql::trim(sql).empty()) co_return refusal("Empty query");
    auto lease = co_await pool.acquire();
    if (!lease) co_return refusal(lease.message());
    auto session = std::move(lease).value();
    auto preparing = [&sql](Connection &connection) { return connection.prepared_column_names(sql); };
    auto prepared = co_await session->run(std::move(preparing));
    if (!prepared) co_return refusal(validation_message(prepared.message()));
    co_return std::nullopt;
}

}  // namespace morvex::db::mysql_common
