#include "db/mssql/cells.hpp"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "db/mssql/variant_base.hpp"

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

template <class T>
T read_as(const BYTE *data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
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
// keeps for it.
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
    case uniqueidentifier_type:
        if (length == 16) {
            MssqlGuid guid{};
            std::memcpy(guid.bytes.data(), data, 16);
            return guid;
        }
        return MssqlBinary{bytes_of(data, length)};
    default: return converted_cell(process, type, data, length);
    }
}

// A sql_variant's bytes are its base type's structure; without the base type they are only bytes.
MssqlCell variant_cell(DBPROCESS &process, int column) {
    const BYTE *data = dbdata(&process, column);
    if (data == nullptr) return MssqlNull{};
    const DBINT length = dbdatlen(&process, column);
    const auto base = variant_base_type(process, column, data);
    if (!base || *base == variant_type) return MssqlBinary{bytes_of(data, length)};
    return typed_cell(process, *base, data, length);
}

}  // namespace

MssqlCell read_cell(DBPROCESS &process, int column) {
    const int type = dbcoltype(&process, column);
    if (type == variant_type) {
        auto cell = variant_cell(process, column);
        forget_variant_conversion(process, column);
        return cell;
    }
    const BYTE *data = dbdata(&process, column);
    if (data == nullptr) return MssqlNull{};
    return typed_cell(process, type, data, dbdatlen(&process, column));
}

}  // namespace morvex::db::mssql
