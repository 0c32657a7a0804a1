// The five export commands and the pipeline that joins a row producer (the table export, or a
// driver's stream_query) with a writer job on the pool for blocking work.
// Invariant: the producer's sink is finished or dropped before the job is awaited, so the job
// always ends; exactly one error reaches the answer, chosen by join_export.
#include "commands/export.hpp"

#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "app/handler_frame.hpp"
#include "export/export_jobs.hpp"
#include "export/table_export.hpp"
#include "records/import_export_requests.hpp"
#include "runtime/spawn_blocking.hpp"
#include "util/values.hpp"

namespace morvex::commands {

namespace {

namespace asio = boost::asio;
using app::Answer;
using app::CommandContext;
using exporting::ExportFormat;

constexpr std::string_view request_key = "request";
constexpr std::string_view file_path_key = "filePath";
constexpr std::uint64_t table_data_row_cap = 1'000'000;
constexpr const char *default_table_name = "query_result";

// The answer of export_query_to_file.
struct QueryExportResult {
    std::uint64_t rows = 0;
    std::optional<std::string> warning;

    static constexpr std::string_view json_name = "QueryExportResult";
    static constexpr auto json_fields() {
        return std::tuple{records::field("rows", &QueryExportResult::rows),
                          records::field("warning", &QueryExportResult::warning)};
    }
};

// A writer job's end: its own result, or none when it ended abnormally (then `failure` says how).
template <class V>
struct JobEnd {
    std::optional<Result<V>> result;
    std::string failure;
};

Error export_failed(std::string_view description) { return make_error(fmt::format("The export failed: {}", description)); }

// Runs a job on the pool for blocking work; a job that throws counts as one that did not complete.
template <class V, class Job>
asio::awaitable<JobEnd<V>> run_job(Job job) {
    auto guarded = [job = std::move(job)]() mutable -> Result<JobEnd<V>> {
        try {
            return JobEnd<V>{job(), {}};
        } catch (const std::exception &e) {
            return JobEnd<V>{std::nullopt, e.what()};
        } catch (...) {
            return JobEnd<V>{std::nullopt, "the writer job ended abnormally"};
        }
    };
    auto running = runtime::spawn_blocking(std::move(guarded));
    auto ended = co_await std::move(running);
    if (!ended) co_return JobEnd<V>{std::nullopt, ended.message()};
    co_return std::move(*ended);
}

// The producer's stop because the writer had already gone is no failure of its own: the writer's
// error explains the export's end.
bool is_sink_closed(const Error &error) { return error.message == db::sink_closed().message; }

template <class V>
Result<std::pair<V, std::uint64_t>> join_export(Result<std::uint64_t> produced, JobEnd<V> job) {
    if (!job.result) return export_failed(job.failure);
    Result<V> &written = *job.result;
    if (produced && written) return std::pair<V, std::uint64_t>(std::move(*written), *produced);
    if (produced) return std::move(written).error();
    if (!written && is_sink_closed(produced.error())) return std::move(written).error();
    return std::move(produced).error();
}

// `produce(sink)` fills the sink; `job(receiver)` writes what arrives. The sink is finished after
// a successful producer and dropped after a failed one.
template <class V, class Produce, class Job>
asio::awaitable<Result<std::pair<V, std::uint64_t>>> run_export_pipeline(Produce produce, Job job) {
    auto [sender, receiver] = db::ExportChannel::open(db::export_channel_capacity);
    auto writer = [job = std::move(job), receiver = std::move(receiver)]() mutable { return job(std::move(receiver)); };
    // The answer is optional only because a spawned coroutine's value must have a default.
    auto producer = [](db::ExportChannel::Sender sender,
                       Produce produce) -> asio::awaitable<std::optional<Result<std::uint64_t>>> {
        db::ExportSink sink(std::move(sender));
        auto producing = produce(sink);
        auto produced = co_await std::move(producing);
        if (!produced) co_return Result<std::uint64_t>(std::move(produced).error());
        auto finishing = db::ExportSink::finish(std::move(sink));
        co_return co_await std::move(finishing);
    };
    auto executor = co_await asio::this_coro::executor;
    auto writing = asio::co_spawn(executor, run_job<V>(std::move(writer)), asio::deferred);
    auto producing = asio::co_spawn(executor, producer(std::move(sender), std::move(produce)), asio::deferred);
    auto group = asio::experimental::make_parallel_group(std::move(writing), std::move(producing));
    auto waiting = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    auto [order, job_failure, job_end, producer_failure, produced] = co_await std::move(waiting);
    if (job_failure) job_end = JobEnd<V>{std::nullopt, "the writer job was cancelled"};
    Result<std::uint64_t> producer_result =
        producer_failure || !produced ? Result<std::uint64_t>(make_error("the export's producer ended abnormally"))
                                      : std::move(*produced);
    co_return join_export<V>(std::move(producer_result), std::move(job_end));
}

// The request and the target path, with "~" expanded, of a command that writes a file.
template <class Request>
struct FileExportArguments {
    Request request;
    std::string target;
};

template <class Request>
Result<FileExportArguments<Request>> read_file_export_arguments(const CommandContext &context) {
    auto request = records::from_command<Request>(context.name, request_key, context.payload);
    if (!request) return std::move(request).error();
    auto file_path = records::from_command<std::string>(context.name, file_path_key, context.payload);
    if (!file_path) return std::move(file_path).error();
    return FileExportArguments<Request>{std::move(*request), util::expand_tilde(*file_path)};
}

struct TableExportSource {
    db::SharedDriver driver;
    records::DbType db_type = records::DbType::Postgres;
    ExportFormat format;
};

// The driver, the connection's kind (postgres when its configuration is gone) and the format.
asio::awaitable<Result<TableExportSource>> table_export_source(db::PoolManager &pool,
                                                               const records::ExportRequest &request) {
    auto lookup = pool.get_driver(request.connection_id);
    auto driver = co_await std::move(lookup);
    if (!driver) co_return std::move(driver).error();
    auto config_lookup = pool.get_config(request.connection_id);
    auto config = co_await std::move(config_lookup);
    const records::DbType db_type = config ? config->db_type : records::DbType::Postgres;
    auto format = exporting::parse_export_format(request.format, request.schema, exporting::dialect_of(db_type),
                                                 request.table);
    if (!format) co_return std::move(format).error();
    co_return TableExportSource{std::move(*driver), db_type, std::move(*format)};
}

auto table_producer(TableExportSource &source, const records::ExportRequest &request,
                    std::optional<std::uint64_t> row_cap) {
    return [&source, &request, row_cap](db::ExportSink &sink) {
        return exporting::export_table_rows(row_cap, *source.driver, source.db_type, request, sink,
                                            exporting::table_page_rows);
    };
}

asio::awaitable<Answer> export_table_data(CommandContext context) {
    auto pool = app::require_state(context, context.state.pool, "pool");
    if (!pool) co_return std::move(pool).error();
    auto request = records::from_command<records::ExportRequest>(context.name, request_key, context.payload);
    if (!request) co_return std::move(request).error();
    if (request->format == "xlsx") co_return make_error("xlsx export must use export_table_to_file");
    if (request->format != "csv" && request->format != "json" && request->format != "sql")
        co_return make_error(fmt::format("Unsupported format: {}", request->format));
    auto sourcing = table_export_source(**pool, *request);
    auto source = co_await std::move(sourcing);
    if (!source) co_return std::move(source).error();
    auto job = [format = source->format](db::ExportChannel::Receiver receiver) {
        return exporting::export_stream_to_text(format, std::move(receiver));
    };
    auto running = run_export_pipeline<std::string>(table_producer(*source, *request, table_data_row_cap), job);
    auto exported = co_await std::move(running);
    if (!exported) co_return std::move(exported).error();
    co_return app::to_answer(Result<std::string>(std::move(exported->first)));
}

asio::awaitable<Answer> export_table_to_file(CommandContext context) {
    auto pool = app::require_state(context, context.state.pool, "pool");
    if (!pool) co_return std::move(pool).error();
    auto arguments = read_file_export_arguments<records::ExportRequest>(context);
    if (!arguments) co_return std::move(arguments).error();
    const auto &request = arguments->request;
    const auto &target = arguments->target;
    if (request.format != "csv" && request.format != "json" && request.format != "sql" && request.format != "xlsx")
        co_return make_error(fmt::format("Unsupported format: {}", request.format));
    auto sourcing = table_export_source(**pool, request);
    auto source = co_await std::move(sourcing);
    if (!source) co_return std::move(source).error();
    auto job = [format = source->format, target](db::ExportChannel::Receiver receiver) {
        return exporting::export_stream_to_file(format, target, std::move(receiver));
    };
    auto running = run_export_pipeline<std::optional<std::string>>(table_producer(*source, request, std::nullopt), job);
    auto exported = co_await std::move(running);
    if (!exported) co_return std::move(exported).error();
    co_return app::to_answer(Result<std::optional<std::string>>(std::move(exported->first)));
}

asio::awaitable<Answer> export_query_to_file(CommandContext context) {
    auto pool = app::require_state(context, context.state.pool, "pool");
    if (!pool) co_return std::move(pool).error();
    auto arguments = read_file_export_arguments<records::QueryExportRequest>(context);
    if (!arguments) co_return std::move(arguments).error();
    const auto &request = arguments->request;
    const auto &target = arguments->target;
    auto lookup = (*pool)->get_driver(request.connection_id);
    auto driver = co_await std::move(lookup);
    if (!driver) co_return std::move(driver).error();
    auto format = exporting::parse_export_format(request.format, std::nullopt, exporting::ExportDialect::Generic,
                                                 request.table_name.value_or(default_table_name));
    if (!format) co_return std::move(format).error();
    auto produce = [&driver, &request](db::ExportSink &sink) {
        return (*driver)->stream_query(request.database, request.sql, sink);
    };
    auto job = [format = *format, target](db::ExportChannel::Receiver receiver) {
        return exporting::export_stream_to_file(format, target, std::move(receiver));
    };
    auto running = run_export_pipeline<std::optional<std::string>>(produce, job);
    auto exported = co_await std::move(running);
    if (!exported) co_return std::move(exported).error();
    co_return app::to_answer(Result<QueryExportResult>(QueryExportResult{exported->second, std::move(exported->first)}));
}

asio::awaitable<Answer> export_query_result(CommandContext context) {
    auto request = records::from_command<records::ExportResultRequest>(context.name, request_key, context.payload);
    if (!request) co_return std::move(request).error();
    if (request->format == "xlsx") co_return make_error("xlsx export must use export_query_result_to_file");
    auto format = exporting::parse_export_format(request->format, std::nullopt, exporting::ExportDialect::Generic,
                                                 request->table_name.value_or(default_table_name));
    if (!format) co_return std::move(format).error();
    co_return app::to_answer(Result<std::string>(exporting::rows_to_text(*format, request->columns, request->rows)));
}

asio::awaitable<Answer> export_query_result_to_file(CommandContext context) {
    auto arguments = read_file_export_arguments<records::ExportResultRequest>(context);
    if (!arguments) co_return std::move(arguments).error();
    const auto &request = arguments->request;
    const auto &target = arguments->target;
    auto format = exporting::parse_export_format(request.format, std::nullopt, exporting::ExportDialect::Generic,
                                                 request.table_name.value_or(default_table_name));
    if (!format) co_return std::move(format).error();
    auto job = [&format, &target, &request] {
        return exporting::export_rows_to_file(*format, target, request.columns, request.rows);
    };
    auto running = run_job<std::optional<std::string>>(job);
    auto ended = co_await std::move(running);
    if (!ended.result) co_return export_failed(ended.failure);
    co_return app::to_answer(std::move(*ended.result));
}

}  // namespace

void register_export_commands(app::CommandTable &table) {
    table.emplace("export_table_data", export_table_data);
    table.emplace("export_table_to_file", export_table_to_file);
    table.emplace("export_query_to_file", export_query_to_file);
    table.emplace("export_query_result", export_query_result);
    table.emplace("export_query_result_to_file", export_query_result_to_file);
}

}  // namespace morvex::commands
