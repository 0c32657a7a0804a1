// The workbook reader's interface: typed cells, a sheet's used cell range, and opening a workbook
// from bytes whose format is found by content (.xls, .xlsx/.xlsm, .xlsb, .ods, tried in that order).
// Invariant: the bytes given to open_workbook outlive the Workbook, which reads them in place; no
// reader ever builds a range of more than max_range_cells cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/result.hpp"

namespace morvex::workbook {

// The spreadsheet error values a cell can hold.
enum class CellError { DivisionByZero, NotAvailable, Name, Null, Number, Reference, Value, Data };

// "#DIV/0!", "#N/A", "#NAME?", "#NULL!", "#NUM!", "#REF!", "#VALUE!" or "#DATA!".
std::string_view error_text(CellError error);
// The error whose text this is; none for any other text.
std::optional<CellError> error_from_text(std::string_view text);

// A date or time stored as a serial day number of the workbook's date system.
struct DateSerial {
    double serial = 0;
    bool date1904 = false;
};

// A date or date-time the format stores as ISO 8601 text (.ods dates, .xlsx "d" cells).
struct DateTimeText {
    std::string text;
};

// A duration the format stores as ISO 8601 text (.ods times, such as "PT12H30M00S").
struct DurationText {
    std::string text;
};

struct EmptyCell {};

// The nine kinds of cell: empty, integer, float, text, boolean, serial date-time, date-time text,
// duration text and error. The empty kind comes first so that a default cell is empty.
using Cell =
    std::variant<EmptyCell, std::int64_t, double, std::string, bool, DateSerial, DateTimeText, DurationText, CellError>;

inline bool is_empty(const Cell &cell) { return std::holds_alternative<EmptyCell>(cell); }

// A date and time of day without time zone, as a serial stands for it.
struct CalendarDateTime {
    std::int32_t year = 1900;
    std::uint8_t month = 1;   // 1-12
    std::uint8_t day = 1;     // 1-31
    std::uint8_t hour = 0;    // 0-23
    std::uint8_t minute = 0;  // 0-59
    std::uint8_t second = 0;  // 0-59
    std::uint16_t millisecond = 0;
};

// Days count from 1899-12-30; in the 1900 system a serial below 60 counts one day more, in the 1904
// system 1,462 days are added first; the fraction is the time of day to the nearest millisecond.
// None for a serial that is not finite or falls outside the years 0 to 9999.
std::optional<CalendarDateTime> calendar_date_time(const DateSerial &date);

// The most cells a reader builds for one sheet's range (rows × columns of the used area).
inline constexpr std::uint64_t max_range_cells = 4'194'304;

// A cell as a range keeps it: its kind (the Cell alternative's index) and eight bytes holding the
// number, the flag, the error or, for the three text kinds, the index of the text among the range's
// texts. Sixteen bytes a cell, where a Cell takes forty.
struct StoredCell {
    std::uint64_t bits = 0;
    std::uint8_t kind = 0;
    bool date1904 = false;

    bool is_empty() const { return kind == 0; }
    bool holds_text() const;
};

// A sheet's used cells: from the first used row and column to the last, row by row, each row
// `width` cells long; positions that hold nothing are empty cells. Rows and columns count from 0.
// Each text is kept once in `texts`, however many cells show it.
struct CellRange {
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::size_t width = 0;
    std::vector<StoredCell> cells;  // height() * width cells
    std::vector<std::string> texts;

    std::size_t height() const { return width == 0 ? 0 : cells.size() / width; }
    // The cell, made afresh (with a copy of its text) from what the range keeps.
    Cell cell(std::size_t index) const;
    Cell at(std::size_t row, std::size_t column) const { return cell(row * width + column); }
    bool filled(std::size_t row, std::size_t column) const { return !cells[row * width + column].is_empty(); }
    // Keeps the cell after the last, its text as a new entry of `texts`.
    void append(Cell cell);
    // Keeps a text cell after the last that shows the entry `text` of `texts`.
    void append_shown_text(std::size_t text);
};

// An opened workbook. Reading a sheet parses it afresh each time; nothing is cached between calls.
class Workbook {
public:
    virtual ~Workbook() = default;
    // Every sheet the workbook lists, in workbook order, whatever its kind or visibility.
    virtual const std::vector<std::string> &sheet_names() const = 0;
    // The used range of the named sheet, or a description of why it cannot be read.
    virtual Result<CellRange> read_range(std::string_view sheet_name) const = 0;
};

using WorkbookHandle = std::unique_ptr<Workbook>;

// Tries each format in turn; "Cannot detect file format" when none recognises the bytes. A format
// that recognises them but fails to open them answers with its own description.
Result<WorkbookHandle> open_workbook(std::string_view bytes);

// One format's reader. A null handle means the bytes are not of this format, so the next is tried;
// an error means they are, but cannot be read.
Result<WorkbookHandle> open_xls(std::string_view bytes);
Result<WorkbookHandle> open_xlsx(std::string_view bytes);
Result<WorkbookHandle> open_xlsb(std::string_view bytes);
Result<WorkbookHandle> open_ods(std::string_view bytes);

}  // namespace morvex::workbook
