// The export jobs: a writer driven by rows at hand or by the stream's receive loop.
// Invariant: a file job that fails drops its ExportFile, whose guard removes the temporary file.
#include "export/export_jobs.hpp"

#include "export/export_file.hpp"
#include "export/text_writer.hpp"

namespace morvex::exporting {

namespace {

// Both callbacks pass the writer's own result back to the stream loop, so a failed header or batch
// comes out as this function's error.
Result<void> write_stream(ExportRowWriter &writer, db::ExportChannel::Receiver receiver) {
    return db::consume_export_stream(
        std::move(receiver),
        [&writer](const db::ExportColumns &header) { return writer.write_header(header.names, header.kinds); },
        [&writer](const records::ResultRows &rows) { return writer.write_rows(rows); });
}

}  // namespace

Result<std::optional<std::string>> export_rows_to_file(const ExportFormat &format, const std::filesystem::path &target,
                                                       const std::vector<std::string> &columns, const JsonRows &rows) {
    auto file = ExportFile::open(format, target);
    if (!file) return std::move(file).error();
    // A failed write returns before finish, so no rename happens and a file already at the target
    // keeps its content.
    if (auto written = write_rows_at_hand(file->writer(), columns, rows); !written) return std::move(written).error();
    return ExportFile::finish(std::move(*file));
}

Result<std::optional<std::string>> export_stream_to_file(const ExportFormat &format,
                                                         const std::filesystem::path &target,
                                                         db::ExportChannel::Receiver receiver) {
    auto file = ExportFile::open(format, target);
    // If the file cannot be opened, the receiver is dropped unread on return, which makes the
    // producer's next send fail instead of waiting on a full channel.
    if (!file) return std::move(file).error();
    if (auto written = write_stream(file->writer(), std::move(receiver)); !written) return std::move(written).error();
    return ExportFile::finish(std::move(*file));
}

Result<std::string> export_stream_to_text(const ExportFormat &format, db::ExportChannel::Receiver receiver) {
    // Declared before the writer that fills it, so it is destroyed after it; the whole export
    // gathers here in memory.
    StringOutput output;
    TextRowWriter writer(format, output);
    if (auto written = write_stream(writer, std::move(receiver)); !written) return std::move(written).error();
    (void)writer.close();
    // Taken only after close(), so anything the writer adds on closing is in the answer.
    return std::move(output.text());
}

}  // namespace morvex::exporting
