// Reading a sheet's cell records: numbers (NUMBER, RK, MULRK), texts (LABELSST, LABEL, RSTRING),
// booleans and errors (BOOLERR), and formulas by their cached result, whose text follows in a
// STRING record. Records of embedded substreams (charts inside the sheet) are passed over.
#include "workbook/xls_sheet.hpp"

#include <array>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "workbook/binary_cells.hpp"
#include "workbook/range_builder.hpp"
#include "workbook/xls_records.hpp"

namespace morvex::workbook::xls {
namespace {

struct Position {
    std::uint32_t row = 0;
    std::uint32_t column = 0;  // wide enough that a damaged run of cells goes on rather than wraps
};

class SheetReader {
public:
    explicit SheetReader(const Globals &globals) : globals_(globals), builder_(&globals.shared_strings) {}

    Result<void> read(Record &record);
    Result<CellRange> finish() && { return std::move(builder_).build(); }

private:
    Result<void> number(Position at, std::uint16_t format, double value) {
        const bool date = format < globals_.date_formatted.size() && globals_.date_formatted[format];
        return builder_.add(at.row, at.column, binary_number_cell(value, date, globals_.date1904));
    }
    Result<void> single_cell(Record &record);
    Result<void> mul_rk(Record &record);
    Result<void> formula(Record &record, Position at, std::uint16_t format);
    // The text result of the last formula whose result is a text, which follows in its own record.
    Result<void> formula_text(Record &record);

    const Globals &globals_;
    RangeBuilder builder_;
    std::optional<Position> pending_text_result_;
};

Error damaged(const Record &record) {
    return make_error(fmt::format("The sheet's record at offset {} is damaged", record.offset));
}

// Row, column and cell format: the head of every cell record.
std::optional<std::array<std::uint16_t, 3>> cell_head(Record &record) {
    auto row = record.u16();
    auto column = record.u16();
    auto format = record.u16();
    if (!row || !column || !format) {
        return std::nullopt;
    }
    return std::array{*row, *column, *format};
}

Result<void> SheetReader::formula(Record &record, Position at, std::uint16_t format) {
    std::array<std::uint8_t, 8> result{};
    for (auto &byte : result) {
        auto value = record.u8();
        if (!value) {
            return damaged(record);
        }
        byte = *value;
    }
    if (result[6] != 0xFF || result[7] != 0xFF) {
        double value;
        std::memcpy(&value, result.data(), sizeof value);
        return number(at, format, value);
    }
    switch (result[0]) {
    case 0: pending_text_result_ = at; return runtime::ok();
    case 1: return builder_.add(at.row, at.column, result[2] != 0);
    case 2: return builder_.add(at.row, at.column, error_from_code(result[2]));
    case 3: return builder_.add(at.row, at.column, std::string());
    default: return runtime::ok();
    }
}

Result<void> SheetReader::read(Record &record) {
    switch (record.type) {
    case record_type::number:
    case record_type::rk:
    case record_type::label_sst:
    case record_type::label:
    case record_type::rich_label:
    case record_type::bool_or_error:
    case record_type::formula: return single_cell(record);
    case record_type::mul_rk: return mul_rk(record);
    case record_type::formula_string: return formula_text(record);
    default: return runtime::ok();
    }
}

Result<void> SheetReader::mul_rk(Record &record) {
    auto row = record.u16();
    auto first_column = record.u16();
    if (!row || !first_column || record.remaining() < 2) {
        return damaged(record);
    }
    // Six bytes per cell, then the last column.
    const std::size_t count = (record.remaining() - 2) / 6;
    for (std::size_t i = 0; i < count; ++i) {
        auto format = record.u16();
        auto rk = record.u32();
        if (!format || !rk) {
            return damaged(record);
        }
        auto added = number({*row, static_cast<std::uint32_t>(*first_column + i)}, *format, decode_rk(*rk));
        if (!added) {
            return added;
        }
    }
    return runtime::ok();
}

Result<void> SheetReader::formula_text(Record &record) {
    if (!pending_text_result_) {
        return runtime::ok();
    }
    auto at = *pending_text_result_;
    pending_text_result_.reset();
    auto text = record.unicode_string();
    if (!text) {
        return damaged(record);
    }
    return builder_.add(at.row, at.column, std::move(*text));
}

Result<void> SheetReader::single_cell(Record &record) {
    auto head = cell_head(record);
    if (!head) {
        return damaged(record);
    }
    const Position at{(*head)[0], (*head)[1]};
    const auto format = (*head)[2];
    switch (record.type) {
    case record_type::number: {
        auto value = record.f64();
        return value ? number(at, format, *value) : damaged(record);
    }
    case record_type::rk: {
        auto rk = record.u32();
        return rk ? number(at, format, decode_rk(*rk)) : damaged(record);
    }
    case record_type::label_sst: {
        auto index = record.u32();
        if (!index) {
            return damaged(record);
        }
        if (*index >= globals_.shared_strings.size()) {
            return make_error(
                fmt::format("A cell refers to shared string {} of {}", *index, globals_.shared_strings.size()));
        }
        return builder_.add_shared(at.row, at.column, *index);
    }
    case record_type::label:
    case record_type::rich_label: {
        auto text = record.unicode_string();
        return text ? builder_.add(at.row, at.column, std::move(*text)) : damaged(record);
    }
    case record_type::bool_or_error: {
        auto value = record.u8();
        auto is_error = record.u8();
        if (!value || !is_error) {
            return damaged(record);
        }
        if (*is_error != 0) {
            return builder_.add(at.row, at.column, error_from_code(*value));
        }
        return builder_.add(at.row, at.column, *value != 0);
    }
    default: return formula(record, at, format);
    }
}

}  // namespace

Result<CellRange> read_sheet_cells(std::span<const std::byte> stream, const SheetEntry &sheet, const Globals &globals) {
    RecordReader records(stream, sheet.offset);
    auto first = records.next();
    if (!first || first->type != record_type::beginning_of_file) {
        return make_error("The sheet's records are missing from the workbook stream");
    }
    SheetReader reader(globals);
    std::size_t depth = 1;
    while (auto record = records.next()) {
        if (record->type == record_type::beginning_of_file) {
            ++depth;
        } else if (record->type == record_type::end_of_substream) {
            if (--depth == 0) {
                break;
            }
        } else if (depth == 1) {
            auto read = reader.read(*record);
            if (!read) {
                return std::move(read).error();
            }
        }
    }
    return std::move(reader).finish();
}

}  // namespace morvex::workbook::xls
