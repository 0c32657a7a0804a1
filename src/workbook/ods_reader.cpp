// The .ods reader: the tables of content.xml, streamed through expat. Repeats are counted, not
// expanded: filled cells are placed once per repetition under the RangeBuilder's cap. Invariant: an
// archive that is not an OpenDocument spreadsheet is left to the other readers (null handle).
#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "workbook/cell_values.hpp"
#include "workbook/range_builder.hpp"
#include "workbook/xml_parser.hpp"

namespace morvex::workbook {
namespace {

constexpr std::string_view spreadsheet_mime_type = "application/vnd.oasis.opendocument.spreadsheet";
constexpr std::string_view content_part = "content.xml";
constexpr std::string_view office_ns = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view table_ns = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view text_ns = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view calcext_ns = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

bool is(const XmlName &name, std::string_view space, std::string_view local) {
    return name.local == local && name.space == space;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

Result<std::uint64_t> repeat_count(const XmlAttributes &attributes, std::string_view local) {
    const auto text = attributes.get(table_ns, local);
    if (!text) return std::uint64_t{1};
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), count);
    if (text->empty() || error != std::errc{} || end != text->data() + text->size() || count == 0)
        return make_error(fmt::format("Invalid repeat count '{}'", *text));
    return count;
}

// A <text:s> run of spaces is added this many at a time, each piece charged before the next.
constexpr std::size_t space_piece = 1024;
const std::string space_run(space_piece, ' ');

std::size_t space_count(const XmlAttributes &attributes) {
    const auto text = attributes.get(text_ns, "c").value_or("1");
    std::size_t count = 1;
    std::from_chars(text.data(), text.data() + text.size(), count);
    return count;
}

// The sheet names, in document order.
class TableNamesHandler final : public XmlHandler {
public:
    std::vector<std::string> names;

    void start_element(const XmlName &name, const XmlAttributes &attributes) override {
        if (!is(name, table_ns, "table") || depth_++ != 0) return;
        if (names.size() == max_sheets) return fail(make_error(fmt::format("More than {} sheets", max_sheets)));
        names.emplace_back(attributes.get(table_ns, "name").value_or(""));
    }
    void end_element(const XmlName &name) override {
        if (is(name, table_ns, "table")) --depth_;
    }
    void text(std::string_view) override {}

private:
    int depth_ = 0;  // tables nested in cells or shapes are no sheets
};

// A filled cell of the current row, with its column and how often it repeats to the right.
struct RowCell {
    std::uint64_t column;
    std::uint64_t repeat;
    Cell cell;
};

// The cells of one named table, into the range builder.
class TableHandler final : public XmlHandler {
public:
    explicit TableHandler(std::string_view sheet) : sheet_(sheet) {}
    RangeBuilder builder;
    bool found = false;

    void start_element(const XmlName &name, const XmlAttributes &attributes) override {
        if (is(name, table_ns, "table")) {
            if (table_depth_++ == 0 && attributes.get(table_ns, "name").value_or("") == sheet_) found = inside_ = true;
            return;
        }
        if (!inside_ || table_depth_ != 1) return;
        if (in_cell_) return start_in_cell(name, attributes);
        if (is(name, table_ns, "table-row")) {
            auto repeat = repeat_count(attributes, "number-rows-repeated");
            if (!repeat) return fail(std::move(repeat).error());
            row_repeat_ = *repeat;
            column_ = 0;
            row_cells_.clear();
        } else if (is(name, table_ns, "table-cell") || is(name, table_ns, "covered-table-cell")) {
            auto repeat = repeat_count(attributes, "number-columns-repeated");
            if (!repeat) return fail(std::move(repeat).error());
            start_cell(attributes, *repeat);
        }
    }

    void end_element(const XmlName &name) override {
        if (is(name, table_ns, "table")) {
            if (--table_depth_ == 0 && inside_) stop_early();  // the sheet is complete
            return;
        }
        if (!inside_ || table_depth_ != 1) return;
        if (in_cell_) return end_in_cell(name);
        if (is(name, table_ns, "table-row")) end_row();
    }

    void text(std::string_view piece) override {
        if (in_cell_ && paragraph_depth_ > 0 && annotation_depth_ == 0) gather(piece);
    }

private:
    void start_cell(const XmlAttributes &attributes, std::uint64_t repeat) {
        in_cell_ = true;
        cell_repeat_ = repeat;
        text_.clear();
        paragraphs_ = 0;
        const auto type = attributes.get(office_ns, "value-type").value_or("");
        value_type_ = std::string(type);
        is_error_ = attributes.get(calcext_ns, "value-type").value_or("") == "error";
        string_value_.reset();
        if (auto string_value = attributes.get(office_ns, "string-value")) string_value_ = std::string(*string_value);
        cell_ = Cell{};
        if (type == "float" || type == "percentage" || type == "currency") {
            const auto value = attributes.get(office_ns, "value").value_or("");
            if (auto number = number_cell(value)) cell_ = *number;
            else fail(make_error(fmt::format("Invalid number '{}'", value)));
        } else if (type == "boolean") {
            cell_ = Cell{attributes.get(office_ns, "boolean-value").value_or("") == "true"};
        } else if (type == "date") {
            cell_ = Cell{DateTimeText{std::string(attributes.get(office_ns, "date-value").value_or(""))}};
        } else if (type == "time") {
            cell_ = Cell{DurationText{std::string(attributes.get(office_ns, "time-value").value_or(""))}};
        }
    }

    // Paragraph structure inside a cell: each <text:p> is a line; <text:s>, <text:tab> and
    // <text:line-break> stand for white space; annotations (comments) are not the cell's text.
    void start_in_cell(const XmlName &name, const XmlAttributes &attributes) {
        if (is(name, office_ns, "annotation")) ++annotation_depth_;
        if (annotation_depth_ > 0) return;
        if (is(name, text_ns, "p") || is(name, text_ns, "h")) {
            if (paragraphs_++ > 0) gather("\n");
            ++paragraph_depth_;
        } else if (paragraph_depth_ > 0) {
            if (is(name, text_ns, "s")) gather_spaces(space_count(attributes));
            else if (is(name, text_ns, "tab")) gather("\t");
            else if (is(name, text_ns, "line-break")) gather("\n");
        }
    }

    // Runs of <text:s> grow a cell's text many times faster than the XML that holds them, so the
    // inflate cap alone does not bound it: the text is charged as it grows, with the row's cells
    // met so far.
    bool gather(std::string_view piece) {
        auto gathered = gather_text(text_, piece, builder.held_bytes());
        if (gathered) return true;
        fail(std::move(gathered).error());
        return false;
    }

    void gather_spaces(std::size_t count) {
        for (std::size_t piece = 0; count > 0; count -= piece) {
            piece = std::min(count, space_piece);
            if (!gather(std::string_view(space_run).substr(0, piece))) return;
        }
    }

    void end_in_cell(const XmlName &name) {
        if (is(name, office_ns, "annotation")) {
            --annotation_depth_;
        } else if (annotation_depth_ == 0 && (is(name, text_ns, "p") || is(name, text_ns, "h"))) {
            --paragraph_depth_;
        } else if (is(name, table_ns, "table-cell") || is(name, table_ns, "covered-table-cell")) {
            end_cell();
        }
    }

    void end_cell() {
        in_cell_ = false;
        std::string text = std::move(text_);  // the next cell gathers into a buffer of its own
        text_.clear();
        if (is_error_) {
            if (auto error = error_from_text(text)) cell_ = Cell{*error};
        } else if (value_type_ == "string" || (value_type_.empty() && paragraphs_ > 0)) {
            // A cell with paragraphs but no value type (as hand-written files have) holds its text.
            cell_ = Cell{string_value_ ? std::move(*string_value_) : std::move(text)};
        }
        if (!is_empty(cell_)) {
            if (row_cells_.size() == max_range_cells) return fail(too_many_filled_cells());
            // The row's cells are added only at its end: until then they are charged as pending.
            row_bytes_ += sizeof(RowCell) + cell_text_heap_bytes(cell_);
            if (auto held = builder.hold_pending(row_bytes_); !held) return fail(std::move(held).error());
            row_cells_.push_back({column_, cell_repeat_, std::move(cell_)});
        }
        column_ = saturating_add(column_, cell_repeat_);
    }

    void end_row() {
        add_row_cells();
        row_cells_.clear();
        row_bytes_ = 0;
        if (auto held = builder.hold_pending(0); !held) fail(std::move(held).error());
    }

    void add_row_cells() {
        for (std::uint64_t r = 0; r < row_repeat_ && !row_cells_.empty() && !stopped(); ++r) {
            for (const auto &filled : row_cells_) {
                for (std::uint64_t c = 0; c < filled.repeat; ++c) {
                    auto added = builder.add(saturating_add(row_, r), saturating_add(filled.column, c), filled.cell);
                    if (!added) return fail(std::move(added).error());
                }
            }
        }
        row_ = saturating_add(row_, row_repeat_);
    }

    std::string_view sheet_;
    int table_depth_ = 0;
    bool inside_ = false;
    std::uint64_t row_ = 0, row_repeat_ = 1, column_ = 0, cell_repeat_ = 1;
    std::vector<RowCell> row_cells_;
    std::uint64_t row_bytes_ = 0;  // what row_cells_ holds
    bool in_cell_ = false, is_error_ = false;
    std::string value_type_;
    std::optional<std::string> string_value_;
    Cell cell_;
    std::string text_;
    int paragraphs_ = 0, paragraph_depth_ = 0, annotation_depth_ = 0;
};

class OdsWorkbook final : public Workbook {
public:
    OdsWorkbook(std::string_view bytes, std::vector<std::string> names) : bytes_(bytes), names_(std::move(names)) {}

    const std::vector<std::string> &sheet_names() const override { return names_; }

    // Listing the sheet names has already inflated content.xml once; each read opens the archive
    // afresh so that its pass over the same part has the whole inflate budget.
    Result<CellRange> read_range(std::string_view sheet_name) const override {
        auto opened = ZipArchive::open(bytes_);
        if (!opened) return std::move(opened).error();
        if (!*opened) return make_error("The workbook is no longer a zip archive");
        TableHandler table(sheet_name);
        if (auto parsed = parse_xml_part(**opened, content_part, table); !parsed) return std::move(parsed).error();
        if (!table.found) return make_error("The workbook has no sheet of that name");
        return std::move(table.builder).build();
    }

private:
    std::string_view bytes_;
    std::vector<std::string> names_;
};

}  // namespace

Result<WorkbookHandle> open_ods(std::string_view bytes) {
    auto opened = ZipArchive::open(bytes);
    if (!opened) return std::move(opened).error();
    if (!*opened) return WorkbookHandle{};
    ZipArchive archive = std::move(**opened);
    if (!archive.contains("mimetype") || !archive.contains(content_part)) return WorkbookHandle{};
    // Read no more of the mimetype entry than the awaited text, however large it claims to be.
    std::string mime_type;
    auto read = archive.stream("mimetype", [&mime_type](std::string_view piece) -> Result<void> {
        mime_type.append(piece);
        if (mime_type.size() > spreadsheet_mime_type.size()) return make_error("Not a spreadsheet");
        return runtime::ok();
    });
    if (!read || mime_type != spreadsheet_mime_type) return WorkbookHandle{};
    TableNamesHandler names;
    if (auto parsed = parse_xml_part(archive, content_part, names); !parsed) return std::move(parsed).error();
    return WorkbookHandle(std::make_unique<OdsWorkbook>(bytes, std::move(names.names)));
}

}  // namespace morvex::workbook
