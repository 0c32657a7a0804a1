#include "db/mssql/cells.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "db/mssql/variant_base.hpp"
#include "db/mssql/wire_reads.hpp"

namespace morvex::db::mssql {
namespace {

// db-lib's codes of the types its header does not name.
constexpr int uniqueidentifier_type = 36;
constexpr int long_binary_type = 225;  // also what CLR types (hierarchyid, geometry, geography) arrive as
constexpr int long_char_type = 175;    // also what xml arrives as
// The server's own codes, which only a sql_variant's base type names.
constexpr int long_varchar_type = 167;
constexpr int long_nchar_type = 239;
constexpr int long_nvarchar_type = 231;
constexpr int big_binary_type = 173;
constexpr int big_varbinary_type = 165;
constexpr int xml_type = 241;
constexpr int udt_type = 240;

// The bytes of a DBNUMERIC, sign included, by precision (db-lib's table; the magnitude bytes a
// server sends beyond these are zero for every value of that precision).
constexpr std::array<unsigned char, 39> numeric_bytes{1,  2,  2,  3,  3,  4,  4,  4,  5,  5,  6,  6,  6,
                                                      7,  7,  8,  8,  9,  9,  9,  10, 10, 11, 11, 11, 12,
                                                      12, 13, 13, 14, 14, 14, 15, 15, 16, 16, 16, 17, 17};

// Bytes of a decimal's magnitude on the wire, by precision: what a sql_variant's value holds after
// its sign byte, and db-lib reports as the value's length.
DBINT decimal_wire_bytes(unsigned precision) {
    return precision <= 9 ? 4 : precision <= 19 ? 8 : precision <= 28 ? 12 : 16;
}

template <class T>
T read_as(const BYTE *data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// A type whose values db-lib keeps in one structure of a fixed size: its name as a text reads it,
// and the lengths db-lib reports for its values (0 where unused).
struct FixedSize {
    std::string_view name;
    std::array<DBINT, 4> lengths{};
};

std::optional<FixedSize> fixed_size(int type) {
    switch (type) {
    case SYBINT1: return FixedSize{"a tinyint", {1}};
    case SYBINT2: return FixedSize{"a smallint", {2}};
    case SYBINT4: return FixedSize{"an int", {4}};
    case SYBINT8: return FixedSize{"a bigint", {8}};
    case SYBINTN: return FixedSize{"an integer", {1, 2, 4, 8}};
    case SYBREAL: return FixedSize{"a real", {4}};
    case SYBFLT8: return FixedSize{"a float", {8}};
    case SYBFLTN: return FixedSize{"a float", {4, 8}};
    case SYBBIT:
    case SYBBITN: return FixedSize{"a bit", {1}};
    case SYBMONEY: return FixedSize{"a money", {8}};
    case SYBMONEY4: return FixedSize{"a smallmoney", {4}};
    case SYBMONEYN: return FixedSize{"a money", {4, 8}};
    case SYBDATETIME: return FixedSize{"a datetime", {8}};
    case SYBDATETIME4: return FixedSize{"a smalldatetime", {4}};
    case SYBDATETIMN: return FixedSize{"a datetime", {4, 8}};
    // db-lib hands these over as its own structures, whatever their size on the wire.
    case SYBDECIMAL: return FixedSize{"a decimal", {sizeof(DBNUMERIC)}};
    case SYBNUMERIC: return FixedSize{"a numeric", {sizeof(DBNUMERIC)}};
    case SYBMSDATE: return FixedSize{"a date", {sizeof(DBDATETIMEALL)}};
    case SYBMSTIME: return FixedSize{"a time", {sizeof(DBDATETIMEALL)}};
    case SYBMSDATETIME2: return FixedSize{"a datetime2", {sizeof(DBDATETIMEALL)}};
    case SYBMSDATETIMEOFFSET: return FixedSize{"a datetimeoffset", {sizeof(DBDATETIMEALL)}};
    case uniqueidentifier_type: return FixedSize{"a uniqueidentifier", {16}};
    default: return std::nullopt;
    }
}

// "an" before a number said with a vowel first (8, 11, 18, 80 to 89, 800 to 899, 8,000 …), else "a".
std::string_view article_before(DBINT number) {
    auto leading = static_cast<std::uint32_t>(std::max<DBINT>(number, 0));
    while (leading >= 1000) leading /= 1000;
    const bool vowel = leading == 8 || leading == 11 || leading == 18 || leading / 10 == 8 || leading / 100 == 8;
    return vowel ? "an" : "a";
}

// Where a value came from, for the text that refuses it.
enum class Holder { Column, Variant };

// A decimal's precision and scale as DBNUMERIC holds them: db-lib takes up to 77 digits, a server
// sends at most 38.
std::optional<Error> bad_decimal(const DBNUMERIC &numeric) {
    constexpr unsigned most_digits = 38;
    if (numeric.precision >= 1 && numeric.precision <= most_digits && numeric.scale <= numeric.precision)
        return std::nullopt;
    return make_error(fmt::format("The server sent a decimal of precision {} and scale {}, which no decimal has",
                                  numeric.precision, numeric.scale));
}

// Whether a decimal's magnitude fits its precision: below 10^precision, and nothing past the bytes
// of that precision, which db-lib keeps unswapped behind them whatever the wire held.
bool magnitude_fits(const DBNUMERIC &numeric) {
    const unsigned total = numeric_bytes[numeric.precision];
    if (std::any_of(std::begin(numeric.array) + total, std::end(numeric.array), [](BYTE b) { return b != 0; }))
        return false;
    unsigned __int128 magnitude = 0;
    for (unsigned i = 1; i < total; ++i) magnitude = (magnitude << 8) | numeric.array[i];
    unsigned __int128 limit = 1;
    for (unsigned digit = 0; digit < numeric.precision; ++digit) limit *= 10;
    return magnitude < limit;
}

// Bounds of what a date or time structure can hold for a value a server sends.
constexpr std::uint64_t day_in_100ns = 864'000'000'000;
constexpr std::uint32_t day_in_minutes = 1440;
constexpr std::uint32_t day_in_datetime_ticks = 25'920'000;  // 1/300 s
constexpr std::int32_t datetime_first_day = -53'690;         // 1753-01-01, from 1900-01-01
constexpr std::int32_t datetime_last_day = 2'958'463;        // 9999-12-31, from 1900-01-01
constexpr std::int64_t last_day_from_0001 = 3'652'058;       // 9999-12-31

// What is impossible in a value whose length is its type's, said after "The server sent": none
// for a value a server can send.
std::optional<std::string_view> impossible_part(int type, const BYTE *data, DBINT length) {
    const bool small = (type == SYBDATETIMN && length == 4) || type == SYBDATETIME4;
    if (small) {
        if (read_as<DBDATETIME4>(data).minutes >= day_in_minutes) return "a time of day of 24 hours or more";
        return std::nullopt;
    }
    if (type == SYBDATETIME || type == SYBDATETIMN) {
        const auto value = read_as<DBDATETIME>(data);
        if (static_cast<std::uint32_t>(value.dttime) >= day_in_datetime_ticks)
            return "a time of day of 24 hours or more";
        if (value.dtdays < datetime_first_day || value.dtdays > datetime_last_day)
            return "a date outside 1753-01-01 to 9999-12-31";
        return std::nullopt;
    }
    if (type == SYBDECIMAL || type == SYBNUMERIC) {
        if (!magnitude_fits(read_as<DBNUMERIC>(data))) return "a magnitude of more digits than its precision";
        return std::nullopt;
    }
    if (type != SYBMSDATE && type != SYBMSTIME && type != SYBMSDATETIME2 && type != SYBMSDATETIMEOFFSET)
        return std::nullopt;
    const auto value = read_as<DBDATETIMEALL>(data);
    if (type != SYBMSDATE && value.time >= day_in_100ns) return "a time of day of 24 hours or more";
    if (type != SYBMSTIME && static_cast<std::int64_t>(value.date) + days_from_0001_to_1900 > last_day_from_0001)
        return "a date past 9999-12-31";
    return std::nullopt;
}

// The length on the wire of a column's value, where db-lib's is not it and libtds's read of it is
// known: a fixed-size value cut to its column's size (the bytes dropped after it counted back in),
// and a decimal, whose bytes libtds reads behind the precision and scale of its DBNUMERIC. Any
// other type is read otherwise (a date or time byte by byte), or not through a buffer of its own.
std::optional<DBINT> wire_length(int type, const BYTE *data) {
    const bool decimal = type == SYBDECIMAL || type == SYBNUMERIC;
    const bool date_or_time = type == SYBMSDATE || type == SYBMSTIME || type == SYBMSDATETIME2 ||
                              type == SYBMSDATETIMEOFFSET;
    if (date_or_time) return std::nullopt;
    const auto read = last_wire_read(decimal ? data + offsetof(DBNUMERIC, array) : data);
    if (!read) return std::nullopt;
    if (decimal) return static_cast<DBINT>(read->kept);
    return static_cast<DBINT>(read->kept + read->dropped);
}

// "column", or "in a sql_variant column", after the type's name.
std::string_view holder_text(Holder holder) { return holder == Holder::Column ? "column" : "in a sql_variant column"; }

// The refusal of a value of `type` whose length db-lib gives as `length`, when that is not a length
// of the type's structure, or its structure holds what no server sends; none for a good value, and
// for the types whose values have any length.
std::optional<Error> refusal_of(int type, const BYTE *data, DBINT length, Holder holder) {
    auto size = fixed_size(type);
    if (!size) return std::nullopt;
    const bool decimal = type == SYBDECIMAL || type == SYBNUMERIC;
    // db-lib keeps a decimal as its whole DBNUMERIC, in a column and in a sql_variant alike; only a
    // variant's length is the wire's: the sign byte and the magnitude bytes of its precision.
    DBNUMERIC numeric{};
    if (decimal) std::memcpy(&numeric, data, sizeof numeric);
    const DBINT decimal_length = 1 + decimal_wire_bytes(numeric.precision);
    if (decimal && holder == Holder::Variant) size->lengths = {decimal_length};
    // A column's value is judged by its length on the wire too, where libtds's read of it tells it.
    const auto wire = holder == Holder::Column ? wire_length(type, data) : std::nullopt;
    const bool wire_differs = wire && *wire != (decimal ? decimal_length : length);
    if (wire_differs) length = *wire;
    if (wire_differs || length <= 0 || std::ranges::find(size->lengths, length) == size->lengths.end()) {
        return make_error(fmt::format("The server sent {} {}-byte value for {} {}", article_before(length), length,
                                      size->name, holder_text(holder)));
    }
    if (decimal) {
        if (auto bad = bad_decimal(numeric)) return bad;
    }
    if (auto part = impossible_part(type, data, length))
        return make_error(fmt::format("The server sent {} for {} {}", *part, size->name, holder_text(holder)));
    return std::nullopt;
}

std::string text_of(const BYTE *data, DBINT length) {
    return std::string(reinterpret_cast<const char *>(data), length);
}

std::vector<std::uint8_t> bytes_of(const BYTE *data, DBINT length) { return {data, data + length}; }

// A type db-lib has no structure for here: its text when db-lib converts it to one, else its bytes.
MssqlCell converted_cell(DBPROCESS &process, int type, const BYTE *data, DBINT length) {
    if (!dbwillconvert(type, SYBCHAR)) return MssqlBinary{bytes_of(data, length)};
    std::string text(static_cast<std::size_t>(length) * 4 + 64, '\0');
    auto written = dbconvert(&process, type, data, length, SYBCHAR, reinterpret_cast<BYTE *>(text.data()),
                             static_cast<DBINT>(text.size()));
    if (written < 0) return MssqlBinary{bytes_of(data, length)};
    text.resize(static_cast<std::size_t>(written));
    return MssqlString{std::move(text)};
}

MssqlCell integer_cell(const BYTE *data, DBINT length) {
    switch (length) {
    case 1: return MssqlTinyInt{read_as<std::uint8_t>(data)};
    case 2: return MssqlSmallInt{read_as<std::int16_t>(data)};
    case 4: return MssqlInt{read_as<std::int32_t>(data)};
    default: return MssqlBigInt{read_as<std::int64_t>(data)};
    }
}

}  // namespace

__int128 numeric_unscaled(const DBNUMERIC &numeric) {
    const auto precision = numeric.precision < numeric_bytes.size() ? numeric.precision : numeric_bytes.size() - 1;
    const auto total = numeric_bytes[precision];
    unsigned __int128 magnitude = 0;
    for (unsigned i = 1; i < total; ++i) magnitude = (magnitude << 8) | numeric.array[i];
    const auto value = static_cast<__int128>(magnitude);
    return numeric.array[0] == 1 ? -value : value;
}

double money_value(const DBMONEY &money) {
    const auto units = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(money.mnyhigh)) << 32) | money.mnylow);
    return static_cast<double>(units) / 10000.0;
}

double money_value(const DBMONEY4 &money) { return static_cast<double>(money.mny4) / 10000.0; }

MssqlCell datetimeall_cell(int type, const DBDATETIMEALL &value) {
    const std::uint8_t scale = value.time_prec;
    std::uint64_t divisor = 1;
    for (int digit = scale; digit < 7; ++digit) divisor *= 10;
    const MssqlTime time{value.time / divisor, scale};
    const auto days = static_cast<std::uint32_t>(static_cast<std::int64_t>(value.date) + days_from_0001_to_1900);
    switch (type) {
    case SYBMSDATE: return MssqlDate{days};
    case SYBMSTIME: return time;
    case SYBMSDATETIME2: return MssqlDateTime2{time, days};
    default: return MssqlDateTimeOffset{MssqlDateTime2{time, days}, value.offset};
    }
}

namespace {

// A value of db-lib type (or, inside a sql_variant, server type) `type` from the structure db-lib
// keeps for it, once its length is checked.
MssqlCell typed_cell(DBPROCESS &process, int type, const BYTE *data, DBINT length) {
    switch (type) {
    case SYBINT1:
    case SYBINT2:
    case SYBINT4:
    case SYBINT8:
    case SYBINTN: return integer_cell(data, length);
    case SYBREAL: return MssqlReal{read_as<float>(data)};
    case SYBFLT8: return MssqlFloat{read_as<double>(data)};
    case SYBFLTN:
        if (length == 4) return MssqlReal{read_as<float>(data)};
        return MssqlFloat{read_as<double>(data)};
    case SYBBIT:
    case SYBBITN: return MssqlBit{data[0] != 0};
    case SYBMONEY: return MssqlFloat{money_value(read_as<DBMONEY>(data))};
    case SYBMONEY4: return MssqlFloat{money_value(read_as<DBMONEY4>(data))};
    case SYBMONEYN:
        if (length == 4) return MssqlFloat{money_value(read_as<DBMONEY4>(data))};
        return MssqlFloat{money_value(read_as<DBMONEY>(data))};
    case SYBDECIMAL:
    case SYBNUMERIC: {
        const auto numeric = read_as<DBNUMERIC>(data);
        return MssqlNumeric{numeric_unscaled(numeric), numeric.scale};
    }
    case SYBDATETIME: {
        const auto value = read_as<DBDATETIME>(data);
        return MssqlDateTime{value.dtdays, static_cast<std::uint32_t>(value.dttime)};
    }
    case SYBDATETIME4: {
        const auto value = read_as<DBDATETIME4>(data);
        return MssqlSmallDateTime{value.days, value.minutes};
    }
    case SYBDATETIMN:
        if (length == 4) {
            const auto value = read_as<DBDATETIME4>(data);
            return MssqlSmallDateTime{value.days, value.minutes};
        } else {
            const auto value = read_as<DBDATETIME>(data);
            return MssqlDateTime{value.dtdays, static_cast<std::uint32_t>(value.dttime)};
        }
    case SYBMSDATE:
    case SYBMSTIME:
    case SYBMSDATETIME2:
    case SYBMSDATETIMEOFFSET: return datetimeall_cell(type, read_as<DBDATETIMEALL>(data));
    case SYBCHAR:
    case SYBVARCHAR:
    case SYBTEXT:
    case SYBNTEXT:
    case SYBNVARCHAR:
    case long_char_type:
    case long_varchar_type:
    case long_nchar_type:
    case long_nvarchar_type: return MssqlString{text_of(data, length)};
    case xml_type: return MssqlXml{text_of(data, length)};
    case SYBBINARY:
    case SYBVARBINARY:
    case SYBIMAGE:
    case long_binary_type:
    case big_binary_type:
    case big_varbinary_type:
    case udt_type: return MssqlBinary{bytes_of(data, length)};
    case uniqueidentifier_type: {
        MssqlGuid guid{};
        std::memcpy(guid.bytes.data(), data, guid.bytes.size());
        return guid;
    }
    default: return converted_cell(process, type, data, length);
    }
}

Result<MssqlCell> checked_cell(DBPROCESS &process, int type, const BYTE *data, DBINT length, Holder holder) {
    if (auto refusal = refusal_of(type, data, length, holder)) return std::move(*refusal);
    return typed_cell(process, type, data, length);
}

// A decimal column's width in its description is the wire's for its precision, the sign byte and
// the magnitude bytes: db-lib reads each value by its own length, so a width that does not fit the
// precision says nothing true of the values.
std::optional<Error> decimal_description_refusal(DBPROCESS &process, int column, int type) {
    if (type != SYBDECIMAL && type != SYBNUMERIC) return std::nullopt;
    const DBTYPEINFO *info = dbcoltypeinfo(&process, column);
    const DBINT width = dbcollen(&process, column);
    if (info == nullptr || width == 1 + decimal_wire_bytes(static_cast<unsigned>(info->precision))) return std::nullopt;
    return make_error(fmt::format("The server described {} column of precision {} as {} bytes wide, which no {} of "
                                  "that precision is",
                                  type == SYBDECIMAL ? "a decimal" : "a numeric", info->precision, width,
                                  type == SYBDECIMAL ? "decimal" : "numeric"));
}

// A sql_variant's bytes are its base type's structure; without the base type they are only bytes.
Result<MssqlCell> variant_cell(DBPROCESS &process, int column) {
    const BYTE *data = dbdata(&process, column);
    if (data == nullptr) {
        if (took_one_byte_variant()) return make_error("The server sent a 1-byte value for a sql_variant column");
        return MssqlCell{MssqlNull{}};
    }
    const DBINT length = dbdatlen(&process, column);
    const auto base = variant_base_type(process, column, data);
    if (!base || *base == variant_type) return MssqlCell{MssqlBinary{bytes_of(data, length)}};
    return checked_cell(process, *base, data, length, Holder::Variant);
}

}  // namespace

Result<MssqlCell> read_cell(DBPROCESS &process, int column) {
    const int type = dbcoltype(&process, column);
    if (type == variant_type) {
        auto cell = variant_cell(process, column);
        forget_variant_conversion(process, column);
        return cell;
    }
    if (auto refusal = decimal_description_refusal(process, column, type)) return std::move(*refusal);
    const BYTE *data = dbdata(&process, column);
    if (data == nullptr) return MssqlCell{MssqlNull{}};
    return checked_cell(process, type, data, dbdatlen(&process, column), Holder::Column);
}

}  // namespace morvex::db::mssql
