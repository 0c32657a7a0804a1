// The .xlsx/.xlsm reader: the workbook part's sheet list and date system, the styles' date formats,
// the shared strings and one worksheet part at a time, all streamed through expat. Invariant: a
// package whose main part is binary (.xlsb) or that is no OOXML package at all is left to the
// other readers; every cell goes through the RangeBuilder and its cap.
#include <charconv>

#include <fmt/format.h>

#include "workbook/cell_reference.hpp"
#include "workbook/cell_values.hpp"
#include "workbook/number_formats.hpp"
#include "workbook/ooxml_package.hpp"
#include "workbook/range_builder.hpp"
#include "workbook/xml_parser.hpp"

namespace morvex::workbook {
namespace {

// Accepts decimal digits alone, the whole text of them: from_chars stops at the first other
// character, so "12x" fails the comparison with the end. A sign, a leading space, an empty text
// and a number past 32 bits (4294967296) also give none.
std::optional<std::uint32_t> parse_index(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_true(std::string_view text) { return text == "1" || text == "true"; }

// The id is resolved to a part name later, in open_xlsx, through the workbook part's
// relationships.
struct SheetListing {
    std::string name;
    std::string relationship_id;
};

// The workbook part: the sheets in order and the date system.
class WorkbookPartHandler final : public XmlHandler {
public:
    std::vector<SheetListing> sheets;
    bool date1904 = false;
    bool is_workbook = false;  // the root is <workbook>, not a word processing or other document

    void start_element(const XmlName &name, const XmlAttributes &attributes) override {
        // The first element reported is the root and decides alone. Stopping early leaves no
        // failure behind, so open_xlsx sees a finished parse with is_workbook false and can pass
        // the file on instead of refusing it.
        if (!seen_root_) {
            seen_root_ = true;
            is_workbook = name.local == "workbook";
            if (!is_workbook) stop_early();
        } else if (name.local == "workbookPr") {
            date1904 = is_true(attributes.get("date1904").value_or(""));
        } else if (name.local == "sheet") {
            if (sheets.size() == max_sheets) return fail(make_error(fmt::format("More than {} sheets", max_sheets)));
            // "id" is looked up by local name, so it finds the relationship id whatever prefix the
            // file gives that namespace; the sheet's own number is "sheetId" and does not match. A
            // missing attribute becomes an empty string, and the sheet keeps its place in the
            // list.
            sheets.push_back(
                {std::string(attributes.get("name").value_or("")), std::string(attributes.get("id").value_or(""))});
        }
    }
    void end_element(const XmlName &) override {}
    void text(std::string_view) override {}

private:
    bool seen_root_ = false;
};

// The styles part: for each cell format (the "s" of a cell), whether it shows a date or time.
class StylesHandler final : public XmlHandler {
public:
    DateStyleTable formats;

    void start_element(const XmlName &name, const XmlAttributes &attributes) override {
        Result<void> added = runtime::ok();
        if (name.local == "numFmt") {
            if (auto id = parse_index(attributes.get("numFmtId").value_or("")))
                added = formats.add_number_format(*id, attributes.get("formatCode").value_or(""));
        } else if (name.local == "cellXfs") {
            // Only the <xf> entries inside <cellXfs> are what a cell's "s" counts; the styles part
            // has <xf> elements elsewhere too, such as in <cellStyleXfs>, and taking those in
            // would shift every index.
            in_cell_formats_ = true;
        } else if (name.local == "xf" && in_cell_formats_) {
            // Each <xf> adds an entry, with format id 0 when its own is absent or unreadable:
            // skipping one would move the later formats down by one against the cells' indexes.
            added = formats.add_cell_format(parse_index(attributes.get("numFmtId").value_or("0")).value_or(0));
        }
        if (!added) fail(std::move(added).error());
    }
    void end_element(const XmlName &name) override {
        if (name.local == "cellXfs") in_cell_formats_ = false;
    }
    void text(std::string_view) override {}

private:
    bool in_cell_formats_ = false;
};

// The shared strings: each <si>'s text runs joined, phonetic runs left out.
class SharedStringsHandler final : public XmlHandler {
public:
    SharedStringTable strings;

    void start_element(const XmlName &name, const XmlAttributes &) override {
        if (name.local == "si") current_.clear();
        else if (name.local == "rPh") ++phonetic_depth_;
        else if (name.local == "t") in_text_ = phonetic_depth_ == 0;
    }
    void end_element(const XmlName &name) override {
        if (name.local == "si") {
            // Runs once for each <si>, even an empty one, since cells refer to strings by
            // position. Escapes are decoded on the joined text because expat may deliver one
            // escape in two pieces.
            if (auto added = strings.add(decode_ooxml_escapes(std::move(current_))); !added)
                return fail(std::move(added).error());
            // The string was moved from, so its content is unspecified until cleared.
            current_.clear();
        } else if (name.local == "rPh" && phonetic_depth_ > 0) {
            --phonetic_depth_;
        } else if (name.local == "t") {
            in_text_ = false;
        }
    }
    void text(std::string_view piece) override {
        if (!in_text_) return;
        // Checked while gathering: one string alone may claim the whole archive.
        if (auto gathered = gather_text(current_, piece, strings.held_bytes()); !gathered)
            return fail(std::move(gathered).error());
    }

private:
    std::string current_;
    int phonetic_depth_ = 0;
    bool in_text_ = false;
};

// Holds references only: the string table and the date flags must outlive the SheetHandler that
// uses them, and the table must be complete before the first cell is read.
struct SheetContext {
    const SharedStringTable &strings;
    const std::vector<bool> &date_styles;
    bool date1904;
};

// One worksheet's <sheetData>, into the range builder.
class SheetHandler final : public XmlHandler {
public:
    // The builder is declared before context_ and so is set up first; it takes its pointer from
    // the parameter, not from the member.
    explicit SheetHandler(const SheetContext &context) : builder(&context.strings), context_(context) {}
    RangeBuilder builder;

    void start_element(const XmlName &name, const XmlAttributes &attributes) override {
        if (name.local == "sheetData") {
            in_sheet_data_ = true;
        } else if (!in_sheet_data_) {
            // Elements of the same names outside <sheetData> are passed over, so they cannot touch
            // the state of a cell.
            return;
        } else if (name.local == "row") {
            start_row(attributes);
        } else if (name.local == "c") {
            start_cell(attributes);
        } else if (name.local == "v") {
            // Set by the element and not by its text, so that an empty <v/> can be told from none
            // at all.
            in_value_ = has_value_ = true;
        } else if (name.local == "is") {
            in_inline_ = has_inline_ = true;
        } else if (name.local == "rPh") {
            ++phonetic_depth_;
        } else if (name.local == "t" && in_inline_) {
            in_inline_text_ = phonetic_depth_ == 0;
        }
    }

    void end_element(const XmlName &name) override {
        if (!in_sheet_data_) return;
        // The parse goes on past this point with everything ignored, so XML broken further down
        // still fails the read.
        if (name.local == "sheetData") in_sheet_data_ = false;
        else if (name.local == "v") in_value_ = false;
        else if (name.local == "is") in_inline_ = false;
        else if (name.local == "t") in_inline_text_ = false;
        else if (name.local == "rPh" && phonetic_depth_ > 0) --phonetic_depth_;
        else if (name.local == "c") end_cell();
    }

    void text(std::string_view piece) override {
        // A formula's own text, in <f>, sets neither flag and is dropped; only its stored result
        // in <v> is gathered.
        if (!in_value_ && !in_inline_text_) return;
        // An inline string or a formula's text result may claim the whole archive.
        if (auto gathered = gather_text(value_, piece, builder.held_bytes()); !gathered)
            return fail(std::move(gathered).error());
    }

private:
    void start_row(const XmlAttributes &attributes) {
        if (auto number = attributes.get("r")) {
            auto row = parse_row_number(*number);
            if (!row) return fail(make_error(fmt::format("Invalid row number '{}'", *number)));
            // The file counts rows from one and row_ from zero: r="5" gives row_ 4 and next_row_
            // 5, so a following row without "r" lands directly below it.
            row_ = *row - 1;
        } else {
            row_ = next_row_;
        }
        next_row_ = row_ + 1;
        next_column_ = 0;
    }

    void start_cell(const XmlAttributes &attributes) {
        // The place after the previous cell holds only when "r" is absent. A reference replaces
        // both row and column, and the column count goes on from there: after a cell in column 2,
        // the next one without "r" goes to column 3.
        position_ = {row_, next_column_};
        if (auto reference = attributes.get("r")) {
            auto parsed = parse_cell_reference(*reference);
            if (!parsed) return fail(make_error(fmt::format("Invalid cell reference '{}'", *reference)));
            position_ = *parsed;
        }
        type_ = attributes.get("t").value_or("n");
        style_ = parse_index(attributes.get("s").value_or("0")).value_or(0);
        // What the previous cell gathered must go before this one's text arrives, or a cell
        // without a value would inherit it.
        value_.clear();
        has_value_ = has_inline_ = false;
    }

    void end_cell() {
        if (auto added = add_cell(); !added) return fail(std::move(added).error());
        next_column_ = position_.column + 1;
    }

    // A shared string cell refers to its table entry; every other cell carries its value.
    Result<void> add_cell() {
        // An empty index is no error: it falls through to cell_value, which gives an empty cell.
        // Otherwise the index must lie within the table, so 3 strings admit 0 to 2.
        if (type_ == "s" && !value_.empty()) {
            auto index = parse_index(value_);
            if (!index || *index >= context_.strings.size())
                return make_error(fmt::format("Shared string '{}' does not exist", value_));
            return builder.add_shared(position_.row, position_.column, *index);
        }
        auto cell = cell_value();
        if (!cell) return std::move(cell).error();
        return builder.add(position_.row, position_.column, std::move(*cell));
    }

    // A text is moved out of value_, never copied.
    Result<Cell> cell_value() {
        // For the two text types an element that is present but empty gives an empty text, while
        // no element at all gives an empty cell. They have to come before the test on value_
        // below, which would turn both into an empty cell.
        if (type_ == "inlineStr")
            return has_inline_ || has_value_ ? Cell{decode_ooxml_escapes(std::move(value_))} : Cell{};
        if (type_ == "str") return has_value_ ? Cell{decode_ooxml_escapes(std::move(value_))} : Cell{};
        // An empty value of any other type holds nothing, as an absent one.
        if (value_.empty()) return Cell{};
        if (type_ == "b") {
            if (value_ == "1" || value_ == "true") return Cell{true};
            if (value_ == "0" || value_ == "false") return Cell{false};
            // A value that does not fit its declared type is kept as text, so nothing the file
            // holds is lost; the error type below does the same.
            return Cell{value_};
        }
        if (type_ == "e") {
            if (auto error = error_from_text(value_)) return Cell{*error};
            return Cell{value_};
        }
        if (type_ == "d") return Cell{DateTimeText{value_}};
        // A style index past the end of the table counts as no date, which also covers the default
        // style 0 when the table is empty.
        const bool date_style = style_ < context_.date_styles.size() && context_.date_styles[style_];
        if (date_style) {
            // The date system travels with the number because it sets the day counted from: serial
            // 1 is 1 January 1900 in one system and 2 January 1904 in the other.
            if (auto serial = number_value(value_)) return Cell{DateSerial{*serial, context_.date1904}};
        } else if (auto number = number_cell(value_)) {
            return *number;
        }
        // Reached by a value that does not parse as a number, with or without a date style. A type
        // not named above also takes the numeric path and may end here.
        return Cell{value_};
    }

    const SheetContext &context_;
    bool in_sheet_data_ = false;
    std::uint64_t row_ = 0, next_row_ = 0, next_column_ = 0;
    CellPosition position_{};
    std::string type_ = "n";
    std::uint32_t style_ = 0;
    std::string value_;
    bool in_value_ = false, has_value_ = false, in_inline_ = false, has_inline_ = false, in_inline_text_ = false;
    int phonetic_depth_ = 0;
};

// names_ and parts_ run in parallel, one entry per sheet. Styles and the date system are settled
// on opening, while the strings and cells are parsed anew on each read_range.
class XlsxWorkbook final : public Workbook {
public:
    XlsxWorkbook(ZipArchive archive, std::vector<std::string> names, std::vector<std::string> parts,
                 std::string shared_strings_part, std::vector<bool> date_styles, bool date1904)
        : archive_(std::move(archive)),
          names_(std::move(names)),
          parts_(std::move(parts)),
          shared_strings_part_(std::move(shared_strings_part)),
          date_styles_(std::move(date_styles)),
          date1904_(date1904) {}

    const std::vector<std::string> &sheet_names() const override { return names_; }

    Result<CellRange> read_range(std::string_view sheet_name) const override {
        // With two sheets of one name the first is found.
        std::size_t index = 0;
        while (index < names_.size() && names_[index] != sheet_name) ++index;
        if (index == names_.size()) return make_error("The workbook has no sheet of that name");
        if (parts_[index].empty() || !archive_.contains(parts_[index]))
            return make_error("The sheet's part is missing from the workbook");
        // Parsed in full before the sheet, since add_cell checks each index against the finished
        // table. It stays alive until build() has returned, because the builder holds a pointer to
        // it.
        SharedStringsHandler strings;
        if (!shared_strings_part_.empty()) {
            if (auto parsed = parse_xml_part(archive_, shared_strings_part_, strings); !parsed)
                return std::move(parsed).error();
        }
        const SheetContext context{strings.strings, date_styles_, date1904_};
        SheetHandler sheet(context);
        if (auto parsed = parse_xml_part(archive_, parts_[index], sheet); !parsed) return std::move(parsed).error();
        return std::move(sheet.builder).build();
    }

private:
    mutable ZipArchive archive_;  // reading charges its inflate budget
    std::vector<std::string> names_;
    std::vector<std::string> parts_;  // the worksheet part of each sheet; empty when unresolved
    std::string shared_strings_part_;
    std::vector<bool> date_styles_;
    bool date1904_;
};

}  // namespace

// An empty handle without an error means the bytes are not for this reader, and an error means
// they are but cannot be read. The root is tested before relationships and styles are touched, so
// a foreign package is passed on without failing over them.
Result<WorkbookHandle> open_xlsx(std::string_view bytes) {
    auto opened = ZipArchive::open(bytes);
    if (!opened) return std::move(opened).error();
    if (!*opened) return WorkbookHandle{};
    ZipArchive archive = std::move(**opened);
    auto main_part = office_document_part(archive);
    if (!main_part) return std::move(main_part).error();
    // The main part of a binary workbook ends in ".bin" and is turned away here, before any XML
    // parsing.
    if (main_part->empty() || !main_part->ends_with(".xml")) return WorkbookHandle{};

    WorkbookPartHandler workbook_part;
    if (auto parsed = parse_xml_part(archive, *main_part, workbook_part); !parsed) return std::move(parsed).error();
    if (!workbook_part.is_workbook) return WorkbookHandle{};
    auto relationships = read_relationships(archive, *main_part);
    if (!relationships) return std::move(relationships).error();

    const auto targets = targets_by_id(*relationships);
    std::vector<std::string> names, parts;
    for (const auto &sheet : workbook_part.sheets) {
        names.push_back(sheet.name);
        const auto part = targets.find(sheet.relationship_id);
        // An unresolved sheet gets an empty part name, which keeps both lists the same length; the
        // error comes only when that sheet is read.
        parts.push_back(part == targets.end() ? std::string() : part->second);
    }
    std::string shared_strings_part = part_of_kind(*relationships, "sharedStrings");
    // With the name cleared, read_range skips the strings and the table stays empty: sheets
    // without shared strings still read, and a cell that refers to one fails.
    if (!archive.contains(shared_strings_part)) shared_strings_part.clear();
    StylesHandler styles;
    // Styles are optional, but a styles part that is present and does not parse fails the opening.
    if (const auto styles_part = part_of_kind(*relationships, "styles"); archive.contains(styles_part)) {
        if (auto parsed = parse_xml_part(archive, styles_part, styles); !parsed) return std::move(parsed).error();
    }
    return WorkbookHandle(std::make_unique<XlsxWorkbook>(
        std::move(archive), std::move(names), std::move(parts), std::move(shared_strings_part),
        std::move(styles.formats).date_flags(), workbook_part.date1904));
}

}  // namespace morvex::workbook
