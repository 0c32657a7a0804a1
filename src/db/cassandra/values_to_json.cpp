// CQL cells to JSON; see values_to_json.hpp.
#include "db/cassandra/values_to_json.hpp"

#include <utility>

#include "db/cassandra/duration_text.hpp"
#include "db/cassandra/value_texts.hpp"
#include "records/json_write.hpp"
#include "util/sql/numeric.hpp"
#include "util/values.hpp"

namespace morvex::db::cassandra {
namespace {

Json optional_to_json(const cql::OptionalValue &value) { return value ? cql_value_to_json(*value) : Json(nullptr); }

Json elements_to_json(const std::vector<cql::CqlValue> &elements) {
    Json array = Json::array();
    for (const auto &element : elements) array.push_back(cql_value_to_json(element));
    return array;
}

struct ValueToJson {
    Json operator()(const cql::Ascii &value) const { return value.text; }
    Json operator()(const cql::Text &value) const { return value.text; }
    Json operator()(const cql::Boolean &value) const { return value.value; }
    Json operator()(const cql::TinyInt &value) const { return value.value; }
    Json operator()(const cql::SmallInt &value) const { return value.value; }
    Json operator()(const cql::Int &value) const { return value.value; }
    Json operator()(const cql::BigInt &value) const { return util::i64_to_json(value.value); }
    Json operator()(const cql::Counter &value) const { return util::i64_to_json(value.value); }
    Json operator()(const cql::Varint &value) const {
        return util::sql::numeric_text_to_json(varint_to_decimal_text(value.big_endian));
    }
    Json operator()(const cql::Decimal &value) const {
        auto text = cql_decimal_text(value.unscaled, value.scale);
        // Cassandra tells 1.10 from 1.1 and 12E2 from 1200 (a key of either names another row):
        // a scale a JSON number would lose (a fraction's trailing zeros, an exponent) keeps the
        // cell a text.
        const bool trailing_zero = text.find('.') != std::string::npos && text.ends_with('0');
        if (trailing_zero || text.find('E') != std::string::npos) return text;
        return util::sql::numeric_text_to_json(text);
    }
    Json operator()(const cql::Float &value) const { return util::f32_to_json(value.value); }
    Json operator()(const cql::Double &value) const { return util::f64_to_json(value.value); }
    Json operator()(const cql::Blob &value) const { return "0x" + util::hex_encode(value.bytes); }
    Json operator()(const cql::Date &value) const { return cql_date_text(value.days); }
    Json operator()(const cql::Time &value) const { return cql_time_text(value.nanoseconds); }
    Json operator()(const cql::Timestamp &value) const { return cql_timestamp_text(value.milliseconds); }
    Json operator()(const cql::Duration &value) const {
        return cql_duration_text(value.months, value.days, value.nanoseconds);
    }
    Json operator()(const cql::Inet &value) const { return inet_text(value.address); }
    Json operator()(const cql::Uuid &value) const { return uuid_text(value.bytes); }
    Json operator()(const cql::TimeUuid &value) const { return uuid_text(value.bytes); }
    Json operator()(const cql::List &value) const { return elements_to_json(value.elements); }
    Json operator()(const cql::Set &value) const { return elements_to_json(value.elements); }
    Json operator()(const cql::Vector &value) const { return elements_to_json(value.elements); }
    Json operator()(const cql::Map &value) const {
        Json object = Json::object();
        for (const auto &[key, member] : value.entries) object[cql_value_to_text(key)] = cql_value_to_json(member);
        return object;
    }
    Json operator()(const cql::Tuple &value) const {
        Json array = Json::array();
        for (const auto &component : value.components) array.push_back(optional_to_json(component));
        return array;
    }
    Json operator()(const cql::Udt &value) const {
        Json object = Json::object();
        for (const auto &[name, field] : value.fields) object[name] = optional_to_json(field);
        return object;
    }
    Json operator()(const cql::Empty &) const { return nullptr; }
};

}  // namespace

Json cql_value_to_json(const cql::CqlValue &value) { return std::visit(ValueToJson{}, value.kind); }

std::string cql_value_to_text(const cql::CqlValue &value) {
    auto json = cql_value_to_json(value);
    if (json.is_string()) return std::move(json.get_ref<std::string &>());
    return records::to_json_text(json);
}

CqlJsonRows cql_rows_to_json(std::vector<std::string> column_names, std::span<const DecodedRow> rows) {
    CqlJsonRows result;
    result.rows = records::ResultRows(column_names.size());
    result.columns = std::move(column_names);
    result.rows.reserve(rows.size());
    for (const auto &row : rows) {
        if (!row) continue;
        for (const auto &value : *row) result.rows.append_value(optional_to_json(value));
        result.rows.end_row();
    }
    return result;
}

std::vector<std::string> result_column_names(const cql::Rows &rows) {
    std::vector<std::string> names;
    names.reserve(rows.columns().size());
    for (const auto &column : rows.columns()) names.push_back(column.name);
    return names;
}

CqlJsonRows cql_rows_to_json(const cql::Rows &rows) {
    std::vector<DecodedRow> decoded;
    decoded.reserve(rows.row_count());
    for (std::size_t row = 0; row < rows.row_count(); ++row) {
        auto values = rows.decode_row(row);
        decoded.push_back(values ? DecodedRow(std::move(values).value()) : DecodedRow());
    }
    return cql_rows_to_json(result_column_names(rows), decoded);
}

}  // namespace morvex::db::cassandra
