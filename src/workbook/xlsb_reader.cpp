// The .xlsb reader: a zip package like .xlsx whose parts hold binary records instead of XML. The
// workbook part lists the sheets and the date system; the shared strings and the cell formats that
// show dates are read once at opening; each sheet part is read afresh on request.
// Invariant: a package whose main part is not a binary workbook is left to the other formats.
#include <fmt/format.h>

#include "workbook/binary_cells.hpp"
#include "workbook/number_formats.hpp"
#include "workbook/ooxml_package.hpp"
#include "workbook/range_builder.hpp"
#include "workbook/workbook.hpp"
#include "workbook/xlsb_records.hpp"
#include "workbook/zip_archive.hpp"

namespace morvex::workbook {
namespace {

namespace record_type = xlsb::record_type;

struct SheetPart {
    std::string name;
    std::string part;  // empty when the workbook's relationships do not name it
};

struct Styles {
    std::vector<bool> date_formatted;  // by cell format index
};

Error in_part(const Error &error, std::string_view part) {
    return make_error(fmt::format("{} ({})", error.message, part));
}

// Calls `visit` for each record of `part` as the part is inflated, piece by piece, so that no part
// is ever held whole; a record cut between two pieces waits for the rest. Stops at the first failure:
// the visitor's as it is, a record cut short by the part's end with the part's name.
template <class Visit>
Result<void> for_each_record(ZipArchive &archive, const std::string &part, Visit visit) {
    std::string pending;
    auto streamed = archive.stream(part, [&](std::string_view piece) -> Result<void> {
        pending.append(piece);
        xlsb::RecordReader reader(pending);
        while (reader.next_is_complete()) {
            auto record = reader.next();
            auto visited = visit(**record);
            if (!visited) {
                return visited;
            }
        }
        pending.erase(0, reader.position());
        return runtime::ok();
    });
    if (!streamed) {
        return streamed;
    }
    auto cut = xlsb::RecordReader(pending).next();
    return cut ? runtime::ok() : Result<void>(in_part(cut.error(), part));
}

class XlsbWorkbook final : public Workbook {
public:
    XlsbWorkbook(ZipArchive archive, std::vector<SheetPart> sheets, SharedStringTable shared_strings, Styles styles,
                 bool date1904)
        : archive_(std::move(archive)),
          sheets_(std::move(sheets)),
          shared_strings_(std::move(shared_strings)),
          styles_(std::move(styles)),
          date1904_(date1904) {
        for (const auto &sheet : sheets_) {
            names_.push_back(sheet.name);
        }
    }

    const std::vector<std::string> &sheet_names() const override { return names_; }

    Result<CellRange> read_range(std::string_view sheet_name) const override {
        for (const auto &sheet : sheets_) {
            if (sheet.name == sheet_name) {
                return read_sheet(sheet);
            }
        }
        return make_error("The workbook has no sheet of that name");
    }

private:
    Result<CellRange> read_sheet(const SheetPart &sheet) const;
    struct RowPosition {
        std::uint64_t row = 0;
        std::uint64_t next_column = 0;  // where a cell of the short form goes
    };
    Result<void> read_cell(const xlsb::Record &record, RowPosition &position, RangeBuilder &builder) const;

    mutable ZipArchive archive_;  // reading inflates and counts toward the archive's cap
    std::vector<SheetPart> sheets_;
    std::vector<std::string> names_;
    SharedStringTable shared_strings_;
    Styles styles_;
    bool date1904_ = false;
};

Result<CellRange> XlsbWorkbook::read_sheet(const SheetPart &sheet) const {
    if (sheet.part.empty() || !archive_.contains(sheet.part)) {
        return make_error("The sheet's part is missing from the workbook");
    }
    RangeBuilder builder(&shared_strings_);
    RowPosition position;
    auto walked = for_each_record(archive_, sheet.part, [&](const xlsb::Record &record) -> Result<void> {
        if (record.type == record_type::row_header) {
            ByteCursor cursor(record.body);
            auto index = cursor.u32();
            if (!index) {
                return make_error("A row record is damaged");
            }
            position = {*index, 0};
            return runtime::ok();
        }
        return read_cell(record, position, builder);
    });
    if (!walked) {
        return std::move(walked).error();
    }
    return std::move(builder).build();
}

// How a cell record stores its value, and whether it names its column or takes the next one.
enum class ValueForm { none, rk, error, boolean, real, text, shared_text, rich_text };

struct CellForm {
    ValueForm value = ValueForm::none;
    bool short_form = false;
};

std::optional<CellForm> cell_form(std::uint32_t type) {
    switch (type) {
    case record_type::cell_blank: return CellForm{ValueForm::none, false};
    case record_type::cell_rk: return CellForm{ValueForm::rk, false};
    case record_type::cell_error:
    case record_type::formula_error: return CellForm{ValueForm::error, false};
    case record_type::cell_bool:
    case record_type::formula_bool: return CellForm{ValueForm::boolean, false};
    case record_type::cell_real:
    case record_type::formula_number: return CellForm{ValueForm::real, false};
    case record_type::cell_text:
    case record_type::formula_text: return CellForm{ValueForm::text, false};
    case record_type::cell_shared_text: return CellForm{ValueForm::shared_text, false};
    case record_type::cell_rich_text: return CellForm{ValueForm::rich_text, false};
    case record_type::short_blank: return CellForm{ValueForm::none, true};
    case record_type::short_rk: return CellForm{ValueForm::rk, true};
    case record_type::short_error: return CellForm{ValueForm::error, true};
    case record_type::short_bool: return CellForm{ValueForm::boolean, true};
    case record_type::short_real: return CellForm{ValueForm::real, true};
    case record_type::short_text: return CellForm{ValueForm::text, true};
    case record_type::short_shared_text: return CellForm{ValueForm::shared_text, true};
    default: return std::nullopt;
    }
}

Result<void> XlsbWorkbook::read_cell(const xlsb::Record &record, RowPosition &position, RangeBuilder &builder) const {
    auto form = cell_form(record.type);
    if (!form) {
        return runtime::ok();  // not a cell
    }
    ByteCursor cursor(record.body);
    std::optional<std::uint64_t> column;
    if (form->short_form) {
        column = position.next_column;
    } else if (auto stored = cursor.u32()) {
        column = *stored;
    }
    auto style = cursor.u32();
    if (!column || !style) {
        return make_error("A cell record is damaged");
    }
    position.next_column = *column + 1;
    const std::uint32_t format = *style & 0xFFFFFF;
    const auto row = position.row;
    auto number = [&](double value) {
        const bool date = format < styles_.date_formatted.size() && styles_.date_formatted[format];
        return builder.add(row, *column, binary_number_cell(value, date, date1904_));
    };
    std::optional<Result<void>> added;
    switch (form->value) {
    case ValueForm::none: return runtime::ok();
    case ValueForm::rk:
        if (auto rk = cursor.u32()) added = number(decode_rk(*rk));
        break;
    case ValueForm::error:
        if (auto code = cursor.u8()) added = builder.add(row, *column, error_from_code(*code));
        break;
    case ValueForm::boolean:
        if (auto value = cursor.u8()) added = builder.add(row, *column, *value != 0);
        break;
    case ValueForm::real:
        if (auto value = cursor.f64()) added = number(*value);
        break;
    case ValueForm::rich_text:
        if (!cursor.u8()) break;
        [[fallthrough]];
    case ValueForm::text:
        if (auto value = xlsb::wide_string(cursor)) added = builder.add(row, *column, std::move(*value));
        break;
    case ValueForm::shared_text: {
        auto index = cursor.u32();
        if (!index) break;
        if (*index >= shared_strings_.size()) {
            return make_error(fmt::format("A cell refers to shared string {} of {}", *index, shared_strings_.size()));
        }
        added = builder.add_shared(row, *column, *index);
        break;
    }
    }
    if (!added) {
        return make_error("A cell record is damaged");
    }
    return std::move(*added);
}

// The rest of the opening, each reading one part named by the workbook's relationships.

Result<SharedStringTable> read_shared_strings(ZipArchive &archive, const std::string &part) {
    SharedStringTable strings;
    if (part.empty()) {
        return strings;
    }
    auto walked = for_each_record(archive, part, [&](const xlsb::Record &record) -> Result<void> {
        if (record.type != record_type::shared_string_item) {
            return runtime::ok();
        }
        ByteCursor cursor(record.body);
        auto flags = cursor.u8();
        auto text = flags ? xlsb::wide_string(cursor) : std::nullopt;
        if (!text) {
            return make_error("A shared string is damaged");
        }
        return strings.add(std::move(*text));
    });
    if (!walked) {
        return std::move(walked).error();
    }
    return strings;
}

Result<Styles> read_styles(ZipArchive &archive, const std::string &part) {
    Styles styles;
    if (part.empty()) {
        return styles;
    }
    DateStyleTable formats;
    bool in_cell_formats = false;
    auto walked = for_each_record(archive, part, [&](const xlsb::Record &record) -> Result<void> {
        ByteCursor cursor(record.body);
        switch (record.type) {
        case record_type::begin_cell_formats: in_cell_formats = true; break;
        case record_type::end_cell_formats: in_cell_formats = false; break;
        case record_type::number_format: {
            auto id = cursor.u16();
            auto code = id ? xlsb::wide_string(cursor) : std::nullopt;
            if (!code) {
                return make_error("A format record is damaged");
            }
            return formats.add_number_format(*id, *code);
        }
        case record_type::extended_format: {
            // Only the cell formats count: the style formats before them share the record.
            if (!in_cell_formats) {
                break;
            }
            auto id = cursor.u16() ? cursor.u16() : std::nullopt;
            if (!id) {
                return make_error("A format record is damaged");
            }
            return formats.add_cell_format(*id);
        }
        default: break;
        }
        return runtime::ok();
    });
    if (!walked) {
        return std::move(walked).error();
    }
    styles.date_formatted = std::move(formats).date_flags();
    return styles;
}

bool ends_with_bin(std::string_view part) {
    if (part.size() < 4) {
        return false;
    }
    auto tail = part.substr(part.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'b' && (tail[2] | 0x20) == 'i' && (tail[3] | 0x20) == 'n';
}

}  // namespace

Result<WorkbookHandle> open_xlsb(std::string_view bytes) {
    auto opened = ZipArchive::open(bytes);
    if (!opened) {
        return std::move(opened).error();
    }
    if (!opened->has_value()) {
        return WorkbookHandle{};
    }
    ZipArchive archive = std::move(**opened);
    auto main_part = office_document_part(archive);
    if (!main_part) {
        return std::move(main_part).error();
    }
    if (!ends_with_bin(*main_part)) {
        return WorkbookHandle{};
    }
    if (!archive.contains(*main_part)) {
        return make_error(fmt::format("The workbook part {} is missing", *main_part));
    }
    auto relationships = read_relationships(archive, *main_part);
    if (!relationships) {
        return std::move(relationships).error();
    }
    const auto targets = targets_by_id(*relationships);
    bool date1904 = false;
    std::vector<SheetPart> sheets;
    auto walked = for_each_record(archive, *main_part, [&](const xlsb::Record &record) -> Result<void> {
        ByteCursor cursor(record.body);
        if (record.type == record_type::workbook_properties) {
            auto flags = cursor.u32();
            date1904 = flags && (*flags & 0x1) != 0;
        } else if (record.type == record_type::sheet) {
            if (!cursor.u32() || !cursor.u32()) {
                return make_error("A sheet's entry is damaged");
            }
            auto id = xlsb::nullable_wide_string(cursor);
            auto name = id ? xlsb::wide_string(cursor) : std::nullopt;
            if (!name) {
                return make_error("A sheet's entry is damaged");
            }
            if (sheets.size() == max_sheets) {
                return make_error(fmt::format("More than {} sheets", max_sheets));
            }
            auto part = targets.find(*id);
            sheets.push_back({std::move(*name), part == targets.end() ? std::string() : part->second});
        }
        return runtime::ok();
    });
    if (!walked) {
        return std::move(walked).error();
    }
    auto shared_strings = read_shared_strings(archive, part_of_kind(*relationships, "sharedStrings"));
    if (!shared_strings) {
        return std::move(shared_strings).error();
    }
    auto styles = read_styles(archive, part_of_kind(*relationships, "styles"));
    if (!styles) {
        return std::move(styles).error();
    }
    return WorkbookHandle(std::make_unique<XlsbWorkbook>(std::move(archive), std::move(sheets),
                                                         std::move(*shared_strings), std::move(*styles), date1904));
}

}  // namespace morvex::workbook
