// Change-set row messages; see change_errors.hpp. Invariant: pure, and no input throws.
#include "db/change_errors.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "records/json_writer.hpp"

namespace morvex::db {

// Each pair becomes "column = value" with the value written as JSON, so a text keeps its quotes:
// ("id", 7) gives id = 7, while ("id", "7") gives id = "7". Order and repeated columns stay as
// given, and no pairs give an empty list.
std::vector<std::string> format_key_values(const KeyPairs &pairs) {
    std::vector<std::string> texts;
    texts.reserve(pairs.size());
    for (const auto &[column, value] : pairs) {
        // The answer writer, not Json::dump: it cannot throw on a text that is not valid UTF-8.
        std::string text = column + " = ";
        // The writer works on `text` itself, so the column and " = " must already be in it.
        records::JsonWriter(text).value(value);
        texts.push_back(std::move(text));
    }
    return texts;
}

// Zero is the only count that fails: 1 and 5 affected rows pass alike, so a caller that must
// change exactly one row has to check that itself.
runtime::Result<void> no_matching_row_error(std::uint64_t rows_affected, std::string_view operation,
                                            const KeyPairs &pairs) {
    if (rows_affected != 0) return runtime::ok();
    return runtime::make_error(fmt::format(
        "Cannot {} row ({}): no matching row was found. It may have been changed or deleted concurrently; refresh "
        "and try again. No changes were saved.",
        operation, fmt::join(format_key_values(pairs), ", ")));
}

// Builds the error without a condition, unlike no_matching_row_error: the caller has already found
// that the key missed.
runtime::Error inexact_key_error(std::string_view operation, const KeyPairs &pairs,
                                 std::span<const std::string> approximate_columns) {
    // One name reads "Key column price holds", two read "Key columns price, rate hold".
    const bool several = approximate_columns.size() > 1;
    return runtime::make_error(fmt::format(
        "Cannot {} row ({}): this key does not find one row exactly. Key column{} {} hold{} floating-point values, "
        "which can be stored with more digits than are shown, so a key as shown can fit another row or none; the row "
        "may also have been changed or deleted. No changes were saved.",
        operation, fmt::join(format_key_values(pairs), ", "), several ? "s" : "", fmt::join(approximate_columns, ", "),
        several ? "" : "s"));
}

}  // namespace morvex::db
