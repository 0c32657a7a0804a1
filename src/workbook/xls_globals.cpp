// Reading the workbook globals of a BIFF8 stream: from its first beginning-of-file record to the
// matching end, the sheet list, shared string table, number formats, cell formats and date mode.
#include "workbook/xls_globals.hpp"

#include <optional>

#include <fmt/format.h>

#include "workbook/number_formats.hpp"
#include "workbook/range_builder.hpp"
#include "workbook/xls_records.hpp"

namespace morvex::workbook::xls {
namespace {

constexpr std::uint16_t biff8_version = 0x0600;
constexpr std::uint16_t biff5_version = 0x0500;
constexpr std::uint16_t file_password = 0x002F;

Error damaged(const Record &record) {
    return make_error(fmt::format("The workbook stream is damaged at offset {}", record.offset));
}

}  // namespace

Result<Globals> read_globals(std::span<const std::byte> stream) {
    RecordReader reader(stream, 0);
    auto first = reader.next();
    if (!first || first->type != record_type::beginning_of_file) {
        return make_error("The workbook stream does not begin with a BIFF header");
    }
    auto version = first->u16();
    if (version == biff5_version) {
        return make_error("Excel 5.0/95 workbooks are not supported; save the file in a newer Excel format");
    }
    if (version != biff8_version) {
        return make_error("Only Excel 97-2003 (BIFF8) workbooks can be read");
    }

    Globals globals;
    DateStyleTable formats;
    for (auto record = reader.next(); record && record->type != record_type::end_of_substream; record = reader.next()) {
        switch (record->type) {
        case file_password: return make_error("The workbook is password-protected");
        case record_type::date_mode: {
            auto mode = record->u16();
            globals.date1904 = mode == 1;
            break;
        }
        case record_type::number_format: {
            auto id = record->u16();
            auto code = record->unicode_string();
            if (!id || !code) {
                return damaged(*record);
            }
            if (auto added = formats.add_number_format(*id, *code); !added) {
                return std::move(added).error();
            }
            break;
        }
        case record_type::extended_format: {
            std::optional<std::uint16_t> format_id;
            if (!record->u16() || !(format_id = record->u16())) {
                return damaged(*record);
            }
            if (auto added = formats.add_cell_format(*format_id); !added) {
                return std::move(added).error();
            }
            break;
        }
        case record_type::shared_strings: {
            if (!record->u32() || !record->u32()) {
                return damaged(*record);
            }
            // The unique count in the header is not trusted: the strings end with the record.
            while (auto text = record->rich_extended_string()) {
                if (auto added = globals.shared_strings.add(std::move(*text)); !added) {
                    return std::move(added).error();
                }
            }
            break;
        }
        case record_type::sheet: {
            auto offset = record->u32();
            if (!offset || !record->u8() || !record->u8()) {
                return damaged(*record);
            }
            auto name = record->short_unicode_string();
            if (!name) {
                return damaged(*record);
            }
            if (globals.sheets.size() == max_sheets) {
                return make_error(fmt::format("More than {} sheets", max_sheets));
            }
            globals.sheets.push_back({std::move(*name), *offset});
            break;
        }
        default: break;
        }
    }
    globals.date_formatted = std::move(formats).date_flags();
    return globals;
}

}  // namespace morvex::workbook::xls
