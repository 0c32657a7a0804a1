// Literal texts of cell values and the session check they rely on; see literals.hpp.
#include "db/pg_common/literals.hpp"

#include "db/pg_common/values.hpp"
#include "records/exact_number.hpp"
#include "records/json_write.hpp"
#include "util/datetime_text.hpp"
#include "util/sql/quoting.hpp"

namespace morvex::db::pg_common {
namespace {

// Doubles quotes only, so it's becomes 'it''s'; a backslash stays single, which relies on
// standard_conforming_strings being on.
std::string single_quoted(std::string_view text) { return util::sql::enclose_doubling(text, "'", '\''); }

}  // namespace

// Arrays and objects fall through to the last line and become their JSON text in quotes.
std::string pg_literal(const nlohmann::json &value) {
    if (value.is_null()) return "NULL";
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (records::is_json_number(value)) return records::to_json_text(value);
    if (value.is_string()) return single_quoted(value.get_ref<const std::string &>());
    return single_quoted(records::to_json_text(value));
}

// A quoted '5' has no type of its own and takes that of the column it is compared with; a bare 5
// would bring a numeric type.
std::string pg_key_literal(const nlohmann::json &value) {
    if (records::is_json_number(value)) return single_quoted(pg_literal(value));
    return pg_literal(value);
}

// Must use the same test as value_for_column_type, which makes the actual change.
bool literal_depends_on_column_type(const nlohmann::json &value) {
    return value.is_string() && util::without_long_year_sign(value.get_ref<const std::string &>()).has_value();
}

// Other column types, text among them, keep the string exactly as given.
nlohmann::json value_for_column_type(const nlohmann::json &value, Oid type) {
    if (type != date_oid && type != timestamp_oid && type != timestamptz_oid) return value;
    if (!value.is_string()) return value;
    if (const auto unsigned_year = util::without_long_year_sign(value.get_ref<const std::string &>()))
        return std::string(*unsigned_year);
    return value;
}

bool literal_holds_nul(const nlohmann::json &value) {
    return value.is_string() && value.get_ref<const std::string &>().find('\0') != std::string::npos;
}

// With the setting off, a backslash before the closing quote would escape it and the literal would
// run on into the SQL.
Result<void> require_standard_conforming_strings(const Connection &connection) {
    if (connection.parameter_status("standard_conforming_strings") == "on") return runtime::ok();
    return make_error(
        "The server has standard_conforming_strings off, so values cannot be written safely; nothing was saved.");
}

}  // namespace morvex::db::pg_common
