// The export row stream: a producer (a driver's stream_query, the table export) pushes the header
// and rows of exactly one result set into an ExportSink, which sends them in batches of 1000 over
// a channel of 50 chunks to the file writer on the blocking pool.
// Invariant: the writer sees exactly one Columns, then Rows, then End; a stream closed without End
// means the producer failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "records/catalog_results.hpp"
#include "records/query_requests.hpp"
#include "records/result_rows.hpp"
#include "runtime/bounded_channel.hpp"
#include "runtime/result.hpp"
#include "util/sql/dialect.hpp"

namespace morvex::db {

struct ExportColumns {
    std::vector<std::string> names;
    std::vector<std::uint8_t> kinds;  // one code per column, or empty
};
// A batch of rows as a producer read them, turned into cells only on the writer's side: the
// producer sets the pace at which the server's rows are read, so its conversion work would slow
// the whole export while the writer waits.
class UnconvertedRows {
public:
    virtual ~UnconvertedRows() = default;
    virtual std::size_t size() const = 0;
    virtual records::ResultRows convert() const = 0;
};

struct ExportRows {
    records::ResultRows rows;
    // Set instead of `rows` by a producer that leaves the conversion to the writer.
    std::shared_ptr<const UnconvertedRows> unconverted = nullptr;

    std::size_t size() const { return unconverted ? unconverted->size() : rows.size(); }
    // The batch's cells: `rows`, or the unconverted rows converted.
    records::ResultRows cells() &&;
};
struct ExportEnd {};
using ExportChunk = std::variant<ExportColumns, ExportRows, ExportEnd>;

inline constexpr std::size_t export_channel_capacity = 50;
// How long a producer waits for the server's next bytes before it takes the server for stalled and
// ends the export: long enough for a query that works a while before its first row.
inline constexpr std::chrono::seconds export_silence_limit{120};
inline constexpr std::size_t export_batch_rows = 1000;
// Rows an export takes from one request that is not read page by page in key order (a table
// without a key, a Cassandra table or query); one more stops the export rather than cut it short.
inline constexpr std::uint64_t export_request_row_limit = 1'000'000;

using ExportChannel = runtime::BoundedChannel<ExportChunk>;

// "The export was stopped.": the receiving end is gone.
runtime::Error sink_closed();
// "The export did not finish.": what the writer reports when the stream closes without End.
runtime::Error export_unfinished();
// "{subject} has more than {limit} matching rows; the export was stopped instead of being
// truncated. Narrow it down {narrowing}."
runtime::Error export_row_limit_error(std::string_view subject, std::uint64_t limit, std::string_view narrowing);

class ExportSink {
public:
    explicit ExportSink(ExportChannel::Sender sender);

    boost::asio::awaitable<runtime::Result<void>> start_result_set(std::vector<std::string> names,
                                                                   std::vector<std::uint8_t> kinds);
    // The row is copied into the batch; it must stay alive until the call has finished.
    boost::asio::awaitable<runtime::Result<void>> push_row(records::RowView row);
    boost::asio::awaitable<runtime::Result<void>> push_rows(records::ResultRows rows);
    // A batch of at most export_batch_rows rows that goes out as it is, after the rows pushed
    // before it; a smaller one is held like a partial batch, until the next rows or the finish.
    boost::asio::awaitable<runtime::Result<void>> push_unconverted(std::shared_ptr<const UnconvertedRows> rows);
    // Either form of batch, as push_rows or push_unconverted.
    boost::asio::awaitable<runtime::Result<void>> push(ExportRows batch);
    boost::asio::awaitable<runtime::Result<void>> flush_rows();
    boost::asio::awaitable<runtime::Result<void>> send(ExportChunk chunk);
    // Consumes the sink: header if none was sent, the last partial batch, End, then closes.
    static boost::asio::awaitable<runtime::Result<std::uint64_t>> finish(ExportSink sink);

    std::uint64_t row_count() const { return row_count_; }

private:
    // The partial batch, in one of its two forms: rows copied into cells, which later rows join,
    // or a producer's unconverted batch, held as it came until the next rows or the finish.
    ExportRows pending_;
    ExportChannel::Sender sender_;
    std::uint64_t row_count_ = 0;
    bool started_ = false;
};

// The rows of a table for the table export: the listed columns, sorted by `sort` (none: the
// database's order), restricted by `filter`, at most `limit` rows (none: all), with `header` sent
// before the first row, also when no row matches, and only once the first read has succeeded.
struct TableRowsRequest {
    std::string database;
    std::string schema;
    std::string table;
    std::vector<records::ColumnInfo> columns;
    std::vector<records::SortSpec> sort{};
    std::optional<std::string> filter{};
    std::optional<std::uint64_t> limit{};
    ExportColumns header;
    std::uint64_t page_size = 0;  // rows per read for a driver that pages
};

// The refusal of a text that holds more than one statement to export.
runtime::Error more_than_one_export_statement();
runtime::Result<std::string> single_export_statement(std::string_view sql, util::sql::SqlDialect dialect);

// The one statement of an export's text when `returns_rows` (the driver's keyword test) takes it
// for a query: single_export_statement's refusals, then the refusal of anything else, since the
// export runs the statement a second time.
runtime::Result<std::string> single_export_query(std::string_view sql, util::sql::SqlDialect dialect,
                                                 bool (*returns_rows)(std::string_view statement));

// A statement's rows on their way into a sink, a batch at a time: a result set's header goes out
// with its first rows, so a set without rows leaves no trace and a second set with rows is the
// sink's to refuse. Only when no set had rows does finish() send the first set's header, so an
// empty result still names its columns.
class ResultSetFeed {
public:
    explicit ResultSetFeed(ExportSink &sink) : sink_(sink) {}

    // `names` are the set's column names, read only when these rows open the set, or when they
    // are the first set's and there are no rows (kept for finish()); no rows send nothing. `kinds`
    // (codes of ExportColumnKind, or none) go with the names of a set that has rows.
    boost::asio::awaitable<runtime::Result<void>> push(std::vector<std::string> names, records::ResultRows rows);
    boost::asio::awaitable<runtime::Result<void>> push(std::vector<std::string> names, ExportRows batch,
                                                       std::vector<std::uint8_t> kinds = {});
    // The rows pushed next belong to another result set.
    void end_result_set() { header_sent_ = false; }
    // After the statement's last set: the first set's header when no set had rows.
    boost::asio::awaitable<runtime::Result<void>> finish();

private:
    ExportSink &sink_;
    bool header_sent_ = false;
    bool any_header_sent_ = false;
    std::optional<std::vector<std::string>> first_set_names_;
};

// The writer's loop, run on the blocking pool: hands the header and each batch to the format
// writer's steps until End. Fails with a step's own error at once, or with export_unfinished()
// when the stream closes without End. The receiver is dropped on return, so after a failed step
// the producer's next send fails with sink_closed().
runtime::Result<void> consume_export_stream(
    ExportChannel::Receiver receiver, const std::function<runtime::Result<void>(const ExportColumns &)> &on_columns,
    const std::function<runtime::Result<void>(const records::ResultRows &)> &on_rows);

}  // namespace morvex::db
