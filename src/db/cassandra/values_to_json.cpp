// CQL cells to JSON; see values_to_json.hpp.
#include "db/cassandra/values_to_json.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "db/cassandra/cql/wire/value_decoder.hpp"
#include "db/cassandra/duration_text.hpp"
#include "db/cassandra/value_texts.hpp"
#include "db/cassandra/varint_digits.hpp"
#include "records/json_write.hpp"
#include "util/hex.hpp"
#include "util/json_numbers.hpp"
#include "util/sql/numeric.hpp"

namespace morvex::db::cassandra {
namespace {

// The JSON number of a decimal whose unscaled value fits 64 bits, when that is decided without its
// text; none for the others, which the text decides. An integer follows the integer rule; a fraction
// of at most 15 digits not ending in 0, scaled by at most 10^22, is the quotient of two exact doubles,
// which rounds once as reading its text does, and whose shortest digits are its own (15 digits
// always come back from a double).
std::optional<Json> short_decimal_number(std::int64_t unscaled, std::int32_t scale) {
    if (scale == 0) return util::i64_to_json(unscaled);
    static constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr std::uint64_t below_sixteen_digits = 1'000'000'000'000'000;
    const std::uint64_t magnitude = unscaled < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(unscaled)
                                                 : static_cast<std::uint64_t>(unscaled);
    if (scale < 0 || scale >= std::ssize(exact_powers_of_ten) || magnitude >= below_sixteen_digits ||
        magnitude % 10 == 0)
        return std::nullopt;
    const double quotient = static_cast<double>(magnitude) / exact_powers_of_ten[scale];
    return unscaled < 0 ? -quotient : quotient;
}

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
        if (const auto short_value = short_varint_value(value.big_endian)) return util::i64_to_json(*short_value);
        auto digits = varint_digits(value.big_endian, stop);
        if (!digits) return stopped_now();
        return util::sql::numeric_text_to_json(*digits);
    }
    Json operator()(const cql::Decimal &value) const {
        if (const auto unscaled = short_varint_value(value.unscaled)) {
            if (auto number = short_decimal_number(*unscaled, value.scale)) return *std::move(number);
        }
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

// A decoded cell appended to the rows in its JSON form: the common scalar kinds straight into the
// table (the same cells their JSON documents would make), every other kind through its document.
struct CellToRows {
    records::ResultRows &rows;
    const ValueToJson &json;

    void operator()(const cql::Boolean &value) const { rows.append_boolean(value.value); }
    void operator()(const cql::TinyInt &value) const { rows.append_integer(value.value); }
    void operator()(const cql::SmallInt &value) const { rows.append_integer(value.value); }
    void operator()(const cql::Int &value) const { rows.append_integer(value.value); }
    void operator()(const cql::BigInt &value) const { rows.append_integer(value.value); }
    void operator()(const cql::Counter &value) const { rows.append_integer(value.value); }
    void operator()(const cql::Float &value) const { rows.append_float(value.value); }
    void operator()(const cql::Double &value) const { rows.append_real(value.value); }
    void operator()(const cql::Timestamp &value) const { rows.append_text(cql_timestamp_text(value.milliseconds)); }
    void operator()(const cql::Uuid &value) const { rows.append_text(uuid_text(value.bytes)); }
    void operator()(const cql::TimeUuid &value) const { rows.append_text(uuid_text(value.bytes)); }
    void operator()(const cql::Empty &) const { rows.append_null(); }
    template <class Kind>
    void operator()(const Kind &value) const {
        rows.append_value(json(value));
    }
};

// Texts and blobs decode whole from any bytes, so they go from the frame into the table without a
// decoded copy; a text stays in the frame, which the table keeps.
bool taken_undecoded(cql::TypeKind kind) {
    return kind == cql::TypeKind::Ascii || kind == cql::TypeKind::Varchar || kind == cql::TypeKind::Blob ||
           kind == cql::TypeKind::Custom;
}

void append_undecoded(records::ResultRows &rows, cql::TypeKind kind, cql::ByteView bytes) {
    if (kind == cql::TypeKind::Ascii || kind == cql::TypeKind::Varchar) {
        rows.append_kept_text({reinterpret_cast<const char *>(bytes.data()), bytes.size()});
        return;
    }
    char *text = rows.append_text_in_place(2 + bytes.size() * 2);
    text[0] = '0';
    text[1] = 'x';
    util::hex_encode_into(bytes, text + 2);
}

// The other cells of one row decoded into `decoded` (one slot per column, empty for a null cell
// and for the cells taken undecoded); false when one of them does not decode: the row is unreadable.
bool decode_cells(const cql::Rows &rows, std::size_t row, std::vector<cql::OptionalValue> &decoded) {
    const auto &columns = rows.columns();
    for (std::size_t column = 0; column < columns.size(); ++column) {
        auto &slot = decoded[column];
        slot.reset();
        const auto bytes = rows.cell(row, column);
        if (!bytes || taken_undecoded(columns[column].type.kind)) continue;
        auto value = cql::decode_value(columns[column].type, *bytes);
        if (!value) return false;
        slot = std::move(value).value();
    }
    return true;
}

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

std::optional<CqlJsonRows> cql_rows_to_json(const cql::Rows &rows, std::uint64_t cap, const StopCheck &stop) {
    bool stopped = false;
    const ValueToJson json{stop, stopped};
    const auto &columns = rows.columns();
    CqlJsonRows result;
    result.columns = result_column_names(rows);
    result.rows = records::ResultRows(columns.size());
    result.rows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(rows.row_count(), cap)));
    result.rows.keep_alive(rows.body());
    const CellToRows append{result.rows, json};
    std::vector<cql::OptionalValue> decoded(columns.size());
    for (std::size_t row = 0; row < rows.row_count(); ++row) {
        // Many rows of values too short to ask themselves are asked between rows.
        if (stopped || (stop && stop())) return std::nullopt;
        if (!decode_cells(rows, row, decoded)) continue;
        ++result.decodable;
        if (result.rows.size() >= cap) continue;
        for (std::size_t column = 0; column < columns.size(); ++column) {
            if (const auto &value = decoded[column]) {
                std::visit(append, value->kind);
            } else if (const auto bytes = rows.cell(row, column); !bytes) {
                result.rows.append_null();
            } else {
                append_undecoded(result.rows, columns[column].type.kind, *bytes);
            }
        }
        result.rows.end_row();
    }
    if (stopped) return std::nullopt;
    return result;
}

CqlJsonRows cql_rows_to_json(const cql::Rows &rows) {
    return *cql_rows_to_json(rows, std::numeric_limits<std::uint64_t>::max(), never_stop);
}

std::vector<std::string> result_column_names(const cql::Rows &rows) {
    std::vector<std::string> names;
    names.reserve(rows.columns().size());
    for (const auto &column : rows.columns()) names.push_back(column.name);
    return names;
}

}  // namespace morvex::db::cassandra
