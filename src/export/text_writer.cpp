// The text writer's steps. Invariant: each row is built whole in the reused line buffer before one
// append, so an output error never leaves half a row behind a counted one.
#include "export/text_writer.hpp"

#include "export/cell_text.hpp"
#include "export/sql_literals.hpp"

namespace morvex::exporting {

// Only CSV puts out text here; JSON and SQL just prepare the keys or the statement start that
// write_row repeats, so it must run before the first row.
Result<void> TextRowWriter::write_header(const std::vector<std::string> &columns, std::span<const std::uint8_t> kinds) {
    // Copied because the span only borrows the caller's codes, while write_row needs them for
    // every later row.
    kinds_.assign(kinds.begin(), kinds.end());
    if (std::holds_alternative<CsvFormat>(format_)) {
        line_.clear();
        append_csv_names(line_, columns);
        line_.push_back('\n');
        return output_.append(line_);
    }
    if (std::holds_alternative<JsonFormat>(format_)) {
        json_keys_ = unique_json_keys(columns);
    } else if (const auto *sql = std::get_if<SqlFormat>(&format_)) {
        sql_prefix_ = insert_prefix(*sql, columns);
    }
    return runtime::ok();
}

Result<void> TextRowWriter::write_row(records::RowView row) {
    line_.clear();
    if (std::holds_alternative<CsvFormat>(format_)) {
        append_csv_row(line_, row);
        line_.push_back('\n');
    } else if (std::holds_alternative<JsonFormat>(format_)) {
        // The separator goes before a row, so the last one has no trailing comma: two rows give
        // "[\n" row ",\n" row, then "\n]" from close().
        line_.append(rows_written_ == 0 ? "[\n" : ",\n");
        append_json_row(line_, json_keys_, row);
    } else if (const auto *sql = std::get_if<SqlFormat>(&format_)) {
        // Tied to the first row, so a SQL export without rows stays empty.
        if (rows_written_ == 0) line_.append(script_preamble(sql->dialect));
        line_.append(sql_prefix_);
        // The row's own length sets the number of values, even where the prefix names more or
        // fewer columns.
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line_.append(", ");
            append_sql_value_literal(line_, sql->dialect, kind_of_column(kinds_, i), row[i]);
        }
        line_.append(");\n");
    }
    auto appended = output_.append(line_);
    if (appended) ++rows_written_;
    return appended;
}

Result<void> TextRowWriter::close() {
    if (!std::holds_alternative<JsonFormat>(format_)) return runtime::ok();
    return output_.append(rows_written_ == 0 ? "[]" : "\n]");
}

}  // namespace morvex::exporting
