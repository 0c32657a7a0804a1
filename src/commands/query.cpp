// The query commands. execute_query with a request id registers it in the CancelRegistry for the
// length of its operation; the rest are plain driver commands through the shared frame.
// Invariant: the guard is released before the driver reference, on every way out of the task.
#include "commands/query.hpp"

#include <optional>
#include <string>

#include "dispatch/handler_frame.hpp"
#include "records/query_requests.hpp"

namespace morvex::commands {

namespace {

using dispatch::Answer;
using dispatch::CommandContext;
using records::ExecuteQueryRequest;
using records::FetchRowsRequest;

constexpr std::string_view request_key = "request";

// Pool and cancel registry are both required up front, so a run without a request id also fails
// when the registry is absent.
boost::asio::awaitable<Answer> execute_query(CommandContext context) {
    auto pool = dispatch::require_state(context, context.state.pool, "pool");
    if (!pool) co_return std::move(pool).error();
    auto cancels = dispatch::require_state(context, context.state.cancels, "cancels");
    if (!cancels) co_return std::move(cancels).error();
    auto request = records::from_command<ExecuteQueryRequest>(context.name, request_key, context.payload);
    if (!request) co_return std::move(request).error();

    // The driver reference stays in this frame until the answer is made, so it covers the whole
    // operation in both branches below.
    auto lookup = (*pool)->get_driver(request->connection_id);
    auto driver = co_await std::move(lookup);
    if (!driver) co_return std::move(driver).error();

    // Without an id nothing is registered, so cancel_execution has no name by which to reach this
    // run, and the plain driver call is used.
    if (!request->request_id) {
        auto operation = (*driver)->execute_query(request->database, request->sql);
        auto result = co_await std::move(operation);
        co_return dispatch::to_answer(std::move(result));
    }
    // Declared after the driver, so the guard is released first.
    auto registration = (*cancels)->register_request(*request->request_id);
    // `registration.second` is what the driver gets to learn of a cancel; the guard in the pair's
    // other half is only held. The pair must remain a named local: as a temporary it would end the
    // registration before the operation had run.
    auto operation = (*driver)->execute_query_cancellable(request->database, request->sql, registration.second);
    auto result = co_await std::move(operation);
    // The answer is built before the locals are destroyed, so the id is still registered while the
    // result is being converted.
    co_return dispatch::to_answer(std::move(result));
}

// Needs neither a pool nor a driver: it only signals through the registry and answers the bool
// that cancel returns. The cancelled run still gives its own answer through its own execute_query
// call.
boost::asio::awaitable<Answer> cancel_execution(CommandContext context) {
    auto cancels = dispatch::require_state(context, context.state.cancels, "cancels");
    if (!cancels) co_return std::move(cancels).error();
    auto request_id = records::from_command<std::string>(context.name, "requestId", context.payload);
    if (!request_id) co_return std::move(request_id).error();
    co_return dispatch::to_answer(Result<bool>((*cancels)->cancel(*request_id)));
}

// Without a count the page is read with columns listed here, so the driver runs no count statement.
db::Task<records::FetchRowsResult> fetch_page(db::DatabaseDriver &driver, const FetchRowsRequest &request) {
    // With a count, one driver call does all the work. Without one there are two, columns and then
    // rows, and both ways pass the same offset, limit, sort and filter.
    if (request.count) {
        auto counted = driver.fetch_rows(request.database, request.schema, request.table, request.offset, request.limit,
                                         request.sort, request.filter);
        co_return co_await std::move(counted);
    }
    auto listing = driver.list_columns(request.database, request.schema, request.table);
    auto columns = co_await std::move(listing);
    // When the columns cannot be listed, that error is the answer and no rows are read.
    if (!columns) co_return std::move(columns).error();
    // `columns` is a local of this coroutine and so stays alive until the page has been awaited.
    auto page = driver.fetch_rows_with_columns(request.database, request.schema, request.table, *columns,
                                               request.offset, request.limit, request.sort, request.filter);
    co_return co_await std::move(page);
}

}  // namespace

// The first two are written by hand because they use the cancel registry; the other three need
// only a driver and one record.
void register_query_commands(dispatch::CommandTable &table) {
    table.emplace("execute_query", execute_query);
    table.emplace("cancel_execution", cancel_execution);
    // explain_query and validate_query share the record of execute_query but pass on only its
    // database and SQL. A request id in it has no effect, so neither can be cancelled by id.
    table.emplace("explain_query",
                  dispatch::driver_command<ExecuteQueryRequest>(
                      {request_key}, [](db::DatabaseDriver &driver, const ExecuteQueryRequest &request) {
                          return driver.explain_query(request.database, request.sql);
                      }));
    table.emplace("validate_query",
                  dispatch::driver_command<ExecuteQueryRequest>(
                      {request_key}, [](db::DatabaseDriver &driver, const ExecuteQueryRequest &request) {
                          return driver.validate_query(request.database, request.sql);
                      }));
    table.emplace("fetch_rows", dispatch::driver_command<FetchRowsRequest>(
                                    {request_key}, [](db::DatabaseDriver &driver, const FetchRowsRequest &request) {
                                        // fetch_page is a coroutine that takes both arguments by
                                        // reference, so the driver and the request have to outlive
                                        // the task returned here.
                                        return fetch_page(driver, request);
                                    }));
}

}  // namespace morvex::commands
