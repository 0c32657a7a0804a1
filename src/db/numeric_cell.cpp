// Exact decimals as cells; see numeric_cell.hpp. Invariant: it runs once per cell of results of
// 50,000 rows, so the common texts are read without allocating.
#include "db/numeric_cell.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "util/sql/numeric.hpp"

namespace morvex::db {
namespace {

using util::sql::read_whole;

// numeric_text_to_json's answer for the texts the server writes most, without its allocations:
// integers of up to 18 digits, and decimals of up to 15 significant digits in the normal range of a
// double, which a double carries without losing a digit. Any other text answers false.
bool append_plain_numeric(records::ResultRows &rows, std::string_view text) {
    constexpr std::size_t exact_integer_digits = 18;
    constexpr std::size_t exact_double_digits = std::numeric_limits<double>::digits10;

    const std::size_t sign = text.starts_with('-') ? 1 : 0;
    const std::size_t point = text.find('.');
    const std::string_view integer_part = text.substr(sign, point == std::string_view::npos ? point : point - sign);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto all_digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (integer_part.empty() || !all_digits(integer_part) || !all_digits(fraction)) return false;
    if (point == std::string_view::npos) {
        if (integer_part.size() > exact_integer_digits) return false;
        rows.append_integer(*read_whole<std::int64_t>(text));
        return true;
    }
    if (fraction.empty()) return false;

    const std::size_t first_nonzero = integer_part.find_first_not_of('0');
    const std::size_t fraction_end = fraction.find_last_not_of('0') + 1;  // npos + 1 == 0: no fraction
    // Zeros at the end of the integer part count too: a whole number of more than 15 digits, which
    // may lie past 2^53 - 1, goes the long way.
    std::size_t significant = 0;
    if (first_nonzero != std::string_view::npos) {
        significant = integer_part.size() - first_nonzero + fraction_end;
    } else if (fraction_end > 0) {
        significant = fraction_end - fraction.find_first_not_of('0');
    }
    if (significant > exact_double_digits) return false;
    const auto value = read_whole<double>(text);
    // Below the normal range a double holds fewer digits.
    if (!value || (*value != 0 && std::fabs(*value) < std::numeric_limits<double>::min())) return false;
    rows.append_real(*value);
    return true;
}

}  // namespace

void append_numeric_cell(records::ResultRows &rows, std::string_view text) {
    if (!append_plain_numeric(rows, text)) rows.append_value(util::sql::numeric_text_to_json(text));
}

}  // namespace morvex::db
