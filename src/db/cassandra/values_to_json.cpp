// CQL cells to JSON; see values_to_json.hpp.
#include "db/cassandra/values_to_json.hpp"

#include <utility>

#include "db/cassandra/duration_text.hpp"
#include "db/cassandra/value_texts.hpp"
#include "db/cassandra/varint_digits.hpp"
#include "records/json_write.hpp"
#include "util/sql/numeric.hpp"
#include "util/values.hpp"

namespace morvex::db::cassandra {
namespace {

// Every conversion of one call shares `stop`; once it said so, `stopped` is set and the values
// still converted are nulls, which the caller drops with the whole answer.
struct ValueToJson {
    const StopCheck &stop;
    bool &stopped;

    Json value(const cql::CqlValue &value) const { return std::visit(*this, value.kind); }
    Json optional(const cql::OptionalValue &value) const { return value ? this->value(*value) : Json(nullptr); }
    Json elements(const std::vector<cql::CqlValue> &elements) const {
        Json array = Json::array();
        for (const auto &element : elements) array.push_back(value(element));
        return array;
    }
    std::string key_text(const cql::CqlValue &key) const {
        auto json = value(key);
        if (json.is_string()) return std::move(json.get_ref<std::string &>());
        return records::to_json_text(json);
    }

    Json operator()(const cql::Ascii &value) const { return value.text; }
    Json operator()(const cql::Text &value) const { return value.text; }
    Json operator()(const cql::Boolean &value) const { return value.value; }
    Json operator()(const cql::TinyInt &value) const { return value.value; }
    Json operator()(const cql::SmallInt &value) const { return value.value; }
    Json operator()(const cql::Int &value) const { return value.value; }
    Json operator()(const cql::BigInt &value) const { return util::i64_to_json(value.value); }
    Json operator()(const cql::Counter &value) const { return util::i64_to_json(value.value); }
    Json operator()(const cql::Varint &value) const {
        auto digits = varint_digits(value.big_endian, stop);
        if (!digits) return stopped_now();
        return util::sql::numeric_text_to_json(*digits);
    }
    Json operator()(const cql::Decimal &value) const {
        auto converted = cql_decimal_text(value.unscaled, value.scale, stop);
        if (!converted) return stopped_now();
        auto &text = *converted;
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
    Json operator()(const cql::List &value) const { return elements(value.elements); }
    Json operator()(const cql::Set &value) const { return elements(value.elements); }
    Json operator()(const cql::Vector &value) const { return elements(value.elements); }
    Json operator()(const cql::Map &value) const {
        Json object = Json::object();
        for (const auto &[key, member] : value.entries) object[key_text(key)] = this->value(member);
        return object;
    }
    Json operator()(const cql::Tuple &value) const {
        Json array = Json::array();
        for (const auto &component : value.components) array.push_back(optional(component));
        return array;
    }
    Json operator()(const cql::Udt &value) const {
        Json object = Json::object();
        for (const auto &[name, field] : value.fields) object[name] = optional(field);
        return object;
    }
    Json operator()(const cql::Empty &) const { return nullptr; }

    Json stopped_now() const {
        stopped = true;
        return nullptr;
    }
};

const StopCheck never_stop;

}  // namespace

Json cql_value_to_json(const cql::CqlValue &value) {
    bool stopped = false;
    return ValueToJson{never_stop, stopped}.value(value);
}

std::string cql_value_to_text(const cql::CqlValue &value) {
    bool stopped = false;
    return ValueToJson{never_stop, stopped}.key_text(value);
}

std::optional<CqlJsonRows> cql_rows_to_json(std::vector<std::string> column_names, std::span<const DecodedRow> rows,
                                            const StopCheck &stop) {
    bool stopped = false;
    const ValueToJson convert{stop, stopped};
    CqlJsonRows result;
    result.rows = records::ResultRows(column_names.size());
    result.columns = std::move(column_names);
    result.rows.reserve(rows.size());
    for (const auto &row : rows) {
        // Many rows of values too short to ask themselves are asked between rows.
        if (stopped || (stop && stop())) return std::nullopt;
        if (!row) continue;
        for (const auto &value : *row) result.rows.append_value(convert.optional(value));
        result.rows.end_row();
    }
    if (stopped) return std::nullopt;
    return result;
}

CqlJsonRows cql_rows_to_json(std::vector<std::string> column_names, std::span<const DecodedRow> rows) {
    return *cql_rows_to_json(std::move(column_names), rows, never_stop);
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
