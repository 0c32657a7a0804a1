// The five export commands: argument reading, the checks in their order, and the producer and
// writer job each one hands to the export pipeline.
// Invariant: nothing is run and no file is touched before the format and the connection pass.
#include "commands/export.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "dispatch/handler_frame.hpp"
#include "export/export_jobs.hpp"
#include "export/export_pipeline.hpp"
#include "export/table_export.hpp"
#include "records/export_results.hpp"
#include "records/import_export_requests.hpp"
#include "util/home_directory.hpp"
#include "util/query_result.hpp"

namespace morvex::commands {

namespace {

namespace asio = boost::asio;
using dispatch::Answer;
using dispatch::CommandContext;
using exporting::export_failed;
using exporting::ExportFormat;
using exporting::run_export_pipeline;
using exporting::run_job;
using records::QueryExportResult;

// All five commands read their record under this key; the path key is read only by the three that
// write a file.
constexpr std::string_view request_key = "request";
constexpr std::string_view file_path_key = "filePath";
// Bounds export_table_data alone, because its whole output is built as one text and sent back as
// the answer. export_table_to_file passes nullopt instead, so a table of 1,500,000 rows meets the
// cap in the first command and no cap in the second.
constexpr std::uint64_t table_data_row_cap = 1'000'000;
// Stands in for the table name when the request for a query or for rows at hand gives none, since
// parse_export_format takes a name in every case.
constexpr const char *default_table_name = "query_result";

// The request and the target path, with "~" expanded, of a command that writes a file.
template <class Request>
struct FileExportArguments {
    Request request;
    std::string target;
};

// The request is read before the path, so when both are bad the caller is told about the request.
// It is a template because the three file commands carry three different record types.
template <class Request>
Result<FileExportArguments<Request>> read_file_export_arguments(const CommandContext &context) {
    auto request = records::from_command<Request>(context.name, request_key, context.payload);
    if (!request) return std::move(request).error();
    auto file_path = records::from_command<std::string>(context.name, file_path_key, context.payload);
    if (!file_path) return std::move(file_path).error();
    // The tilde is expanded once, here, so the commands pass `target` on as it is and must not go
    // back to the raw argument.
    return FileExportArguments<Request>{std::move(*request), util::expand_tilde(*file_path)};
}

// The SQL forms of the connection's engine, which reads its names and values back on replay as a
// table export of that engine writes them; Generic when no open connection goes by the id.
asio::awaitable<exporting::ExportDialect> connection_dialect(db::PoolManager &pool, const std::string &connection_id) {
    // An id without a configuration is not an error in this function; a command that needs an open
    // connection finds that out through get_driver.
    auto config_lookup = pool.get_config(connection_id);
    auto config = co_await std::move(config_lookup);
    co_return config ? exporting::dialect_of(config->db_type) : exporting::ExportDialect::Generic;
}

// The rows at hand are written in the forms of the connection that read them, when the request
// names one; rows that name none need no pool.
asio::awaitable<Result<exporting::ExportDialect>> rows_at_hand_dialect(const CommandContext &context,
                                                                       const records::ExportResultRequest &request) {
    if (!request.connection_id) co_return exporting::ExportDialect::Generic;
    auto pool = dispatch::require_state(context, context.state.pool, "pool");
    if (!pool) co_return std::move(pool).error();
    // Only a missing pool makes this function fail. An id whose connection has since been closed
    // still exports, in the Generic forms.
    co_return co_await connection_dialect(**pool, *request.connection_id);
}

// table_producer keeps a reference to this struct, so the command holds it as a local until the
// pipeline has been awaited. The driver handle in it is the one the rows are read through.
struct TableExportSource {
    db::SharedDriver driver;
    records::DbType db_type = records::DbType::Postgres;
    ExportFormat format;
};

// The driver, the connection's kind (postgres when its configuration is gone) and the format.
asio::awaitable<Result<TableExportSource>> table_export_source(db::PoolManager &pool,
                                                               const records::ExportRequest &request) {
    // The driver comes first: without an open connection the command ends here with the lookup's
    // error, while a missing configuration only falls back to a default kind.
    auto lookup = pool.get_driver(request.connection_id);
    auto driver = co_await std::move(lookup);
    if (!driver) co_return std::move(driver).error();
    auto config_lookup = pool.get_config(request.connection_id);
    auto config = co_await std::move(config_lookup);
    const records::DbType db_type = config ? config->db_type : records::DbType::Postgres;
    // Parsing comes last because it needs the dialect, which is known only once the configuration
    // has been looked up.
    auto format = exporting::parse_export_format(request.format, request.schema, exporting::dialect_of(db_type),
                                                 request.table);
    if (!format) co_return std::move(format).error();
    co_return TableExportSource{std::move(*driver), db_type, std::move(*format)};
}

// The returned callable holds `source` and `request` by reference and copies only the cap. Both
// must outlive the pipeline run; the two callers keep them in their coroutine frames across the
// co_await. Passing a temporary for either would leave the producer with a dangling reference.
auto table_producer(TableExportSource &source, const records::ExportRequest &request,
                    std::optional<std::uint64_t> row_cap) {
    return [&source, &request, row_cap](db::ExportSink &sink) {
        return exporting::export_table_rows(row_cap, *source.driver, source.db_type, request, sink,
                                            exporting::table_page_rows);
    };
}

// The context is taken by value, so it lives in the coroutine frame and stays valid across every
// co_await; the other commands here do the same.
asio::awaitable<Answer> export_table_data(CommandContext context) {
    auto pool = dispatch::require_state(context, context.state.pool, "pool");
    if (!pool) co_return std::move(pool).error();
    auto request = records::from_command<records::ExportRequest>(context.name, request_key, context.payload);
    if (!request) co_return std::move(request).error();
    // This test must stand before the general one, which would answer "Unsupported format: xlsx"
    // and not name the command to use. Both run before the connection lookup, so a bad format is
    // reported even when the connection id is unknown too.
    if (request->format == "xlsx") co_return make_error("xlsx export must use export_table_to_file");
    if (request->format != "csv" && request->format != "json" && request->format != "sql")
        co_return make_error(fmt::format("Unsupported format: {}", request->format));
    auto sourcing = table_export_source(**pool, *request);
    auto source = co_await std::move(sourcing);
    if (!source) co_return std::move(source).error();
    // The job owns a copy of the format and takes over the receiving end of the channel; the
    // producer fills the other end through its sink.
    auto job = [format = source->format](db::ExportChannel::Receiver receiver) {
        return exporting::export_stream_to_text(format, std::move(receiver));
    };
    auto running = run_export_pipeline<std::string>(table_producer(*source, *request, table_data_row_cap), job);
    auto exported = co_await std::move(running);
    if (!exported) co_return std::move(exported).error();
    // The pipeline yields a pair: `first` is what the job returned, and `second` is left unread by
    // both table exports.
    co_return dispatch::to_answer(Result<std::string>(std::move(exported->first)));
}

asio::awaitable<Answer> export_table_to_file(CommandContext context) {
    auto pool = dispatch::require_state(context, context.state.pool, "pool");
    if (!pool) co_return std::move(pool).error();
    auto arguments = read_file_export_arguments<records::ExportRequest>(context);
    if (!arguments) co_return std::move(arguments).error();
    // Both names refer into `arguments`, which therefore has to stay in place, not moved from,
    // until the export has ended.
    const auto &request = arguments->request;
    const auto &target = arguments->target;
    // The same list as in export_table_data plus xlsx, which is allowed here because the output
    // goes to a file and not into a text answer.
    if (request.format != "csv" && request.format != "json" && request.format != "sql" && request.format != "xlsx")
        co_return make_error(fmt::format("Unsupported format: {}", request.format));
    auto sourcing = table_export_source(**pool, request);
    auto source = co_await std::move(sourcing);
    if (!source) co_return std::move(source).error();
    auto job = [format = source->format, target](db::ExportChannel::Receiver receiver) {
        return exporting::export_stream_to_file(format, target, std::move(receiver));
    };
    // nullopt lifts the row cap: the rows go to the file through the channel and are not gathered
    // into an answer.
    auto running = run_export_pipeline<std::optional<std::string>>(table_producer(*source, request, std::nullopt), job);
    auto exported = co_await std::move(running);
    if (!exported) co_return std::move(exported).error();
    co_return dispatch::to_answer(Result<std::optional<std::string>>(std::move(exported->first)));
}

// Unlike the table exports, this command has no list of format names: parse_export_format is the
// only check, and it runs after the driver lookup. With an unknown connection and a bad format,
// the connection's error is the one answered.
asio::awaitable<Answer> export_query_to_file(CommandContext context) {
    auto pool = dispatch::require_state(context, context.state.pool, "pool");
    if (!pool) co_return std::move(pool).error();
    auto arguments = read_file_export_arguments<records::QueryExportRequest>(context);
    if (!arguments) co_return std::move(arguments).error();
    const auto &request = arguments->request;
    const auto &target = arguments->target;
    auto lookup = (*pool)->get_driver(request.connection_id);
    auto driver = co_await std::move(lookup);
    if (!driver) co_return std::move(driver).error();
    auto dialecting = connection_dialect(**pool, request.connection_id);
    const auto dialect = co_await std::move(dialecting);
    // A query result has no schema of its own, hence nullopt. The name is the request's, or
    // "query_result" when it gives none.
    auto format = exporting::parse_export_format(request.format, std::nullopt, dialect,
                                                 request.table_name.value_or(default_table_name));
    if (!format) co_return std::move(format).error();
    // The statement is run again and its rows go straight to the sink. The driver and the request
    // are captured by reference, which holds because both are locals of this coroutine and the
    // pipeline is awaited before it returns.
    auto produce = [&driver, &request](db::ExportSink &sink) {
        return (*driver)->stream_query(request.database, request.sql, sink);
    };
    auto job = [format = *format, target](db::ExportChannel::Receiver receiver) {
        return exporting::export_stream_to_file(format, target, std::move(receiver));
    };
    auto running = run_export_pipeline<std::optional<std::string>>(produce, job);
    auto exported = co_await std::move(running);
    if (!exported) co_return std::move(exported).error();
    // This is the one command that also answers the pair's second value, next to the text the
    // writer job returned.
    co_return dispatch::to_answer(
        Result<QueryExportResult>(QueryExportResult{exported->second, std::move(exported->first)}));
}

// The rows arrive inside the request, so there is no producer, channel or job: the text is built
// directly in this coroutine. A pool is needed only if the request names a connection.
asio::awaitable<Answer> export_query_result(CommandContext context) {
    auto request = records::from_command<records::ExportResultRequest>(context.name, request_key, context.payload);
    if (!request) co_return std::move(request).error();
    // Only xlsx is turned away by name, as this command answers text; any other format is left to
    // parse_export_format below.
    if (request->format == "xlsx") co_return make_error("xlsx export must use export_query_result_to_file");
    auto dialecting = rows_at_hand_dialect(context, *request);
    auto dialect = co_await std::move(dialecting);
    if (!dialect) co_return std::move(dialect).error();
    auto format = exporting::parse_export_format(request->format, std::nullopt, *dialect,
                                                 request->table_name.value_or(default_table_name));
    if (!format) co_return std::move(format).error();
    co_return dispatch::to_answer(
        Result<std::string>(exporting::rows_to_text(*format, request->columns, request->rows)));
}

asio::awaitable<Answer> export_query_result_to_file(CommandContext context) {
    auto arguments = read_file_export_arguments<records::ExportResultRequest>(context);
    if (!arguments) co_return std::move(arguments).error();
    const auto &request = arguments->request;
    const auto &target = arguments->target;
    auto dialecting = rows_at_hand_dialect(context, request);
    auto dialect = co_await std::move(dialecting);
    if (!dialect) co_return std::move(dialect).error();
    auto format = exporting::parse_export_format(request.format, std::nullopt, *dialect,
                                                 request.table_name.value_or(default_table_name));
    if (!format) co_return std::move(format).error();
    // The job captures by reference, so the format, target and rows must stay in this frame until
    // run_job has been awaited; the rows are not copied for it.
    auto job = [&format, &target, &request] {
        return exporting::export_rows_to_file(*format, target, request.columns, request.rows);
    };
    // run_job is used in place of the pipeline because the rows are already in memory and only the
    // writing is left to do.
    auto running = run_job<std::optional<std::string>>(job);
    auto ended = co_await std::move(running);
    // An empty `result` means the job did not come to a normal end; `failure` then holds the
    // reason, which export_failed turns into the answer.
    if (!ended.result) co_return export_failed(ended.failure);
    co_return dispatch::to_answer(std::move(*ended.result));
}

}  // namespace

// Each name must match the one its callers send; two of them also appear inside the xlsx error
// texts above and have to change together with those.
void register_export_commands(dispatch::CommandTable &table) {
    table.emplace("export_table_data", export_table_data);
    table.emplace("export_table_to_file", export_table_to_file);
    table.emplace("export_query_to_file", export_query_to_file);
    table.emplace("export_query_result", export_query_result);
    table.emplace("export_query_result_to_file", export_query_result_to_file);
}

}  // namespace morvex::commands
