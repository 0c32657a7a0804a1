// libFuzzer entry for the workbook readers: any input is opened as a workbook (every format is
// tried) and each of its first sheets is read. Invariant checked: every failure carries a text, and
// every range read is rectangular, within the cell cap, with dates that convert inside the calendar.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "workbook/workbook.hpp"

namespace morvex::workbook::fuzzing {
namespace {

constexpr std::size_t sheets_read = 4;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_range(const CellRange &range) {
    if (range.width == 0 ? !range.cells.empty() : range.cells.size() % range.width != 0) fail("a ragged range");
    if (range.cells.size() > max_range_cells) fail("a range beyond the cell cap");
    for (std::size_t index = 0; index < range.cells.size(); ++index) {
        const auto cell = range.cell(index);
        const auto *date = std::get_if<DateSerial>(&cell);
        if (date == nullptr) continue;
        const auto calendar = calendar_date_time(*date);
        if (calendar &&
            (calendar->month < 1 || calendar->month > 12 || calendar->day < 1 || calendar->day > 31 ||
             calendar->hour > 23 || calendar->minute > 59 || calendar->second > 59 || calendar->millisecond > 999))
            fail("a date outside the calendar");
    }
}

}  // namespace
}  // namespace morvex::workbook::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace morvex::workbook;
    using namespace morvex::workbook::fuzzing;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    auto book = open_workbook(bytes);
    if (!book) {
        if (book.message().empty()) fail("an opening failure without a text");
        return 0;
    }
    const auto &names = (*book)->sheet_names();
    for (std::size_t i = 0; i < names.size() && i < sheets_read; ++i) {
        auto range = (*book)->read_range(names[i]);
        if (!range) {
            if (range.message().empty()) fail("a reading failure without a text");
            continue;
        }
        check_range(*range);
    }
    return 0;
}
