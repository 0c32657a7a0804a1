// Rows at hand into a writer, one row at a time, each as a one-row table of its own length.
// Invariant: a row keeps its own length: it is neither padded nor cut to the header's width.
#include "export/rows_at_hand.hpp"

#include "export/text_writer.hpp"

namespace morvex::exporting {

Result<void> write_rows_at_hand(ExportRowWriter &writer, const std::vector<std::string> &columns,
                                const JsonRows &rows) {
    if (auto header = writer.write_header(columns, {}); !header) return header;
    for (const auto &values : rows) {
        records::ResultRows row(values.size());
        for (const auto &value : values) row.append_value(value);
        row.end_row();
        if (auto written = writer.write_row(row[0]); !written) return written;
    }
    return runtime::ok();
}

std::string rows_to_text(const ExportFormat &format, const std::vector<std::string> &columns, const JsonRows &rows) {
    StringOutput output;
    TextRowWriter writer(format, output);
    // A string output never fails, so neither do these.
    (void)write_rows_at_hand(writer, columns, rows);
    (void)writer.close();
    return std::move(output.text());
}

std::string rows_to_csv(const std::vector<std::string> &columns, const JsonRows &rows) {
    return rows_to_text(CsvFormat{}, columns, rows);
}

std::string rows_to_json(const std::vector<std::string> &columns, const JsonRows &rows) {
    return rows_to_text(JsonFormat{}, columns, rows);
}

std::string rows_to_sql(ExportDialect dialect, std::optional<std::string> schema, std::string table,
                        const std::vector<std::string> &columns, const JsonRows &rows) {
    return rows_to_text(SqlFormat{std::move(table), std::move(schema), dialect}, columns, rows);
}

}  // namespace morvex::exporting
