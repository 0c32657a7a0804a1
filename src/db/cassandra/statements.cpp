/*
 * Sends CQL over a session and hands back the answer whole, as rows, or as mere success. Requests
 * all end in the run_cql overload that takes a built statement; the text forms fill such a
 * statement first, and the forms for rows or effect wait for its answer and pass an error on.
 * Several statements are joined into one batch text and go out as a single request. Nothing is
 * kept between calls.
 */
#include "db/cassandra/statements.hpp"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace morvex::db::cassandra {

Task<cql::CqlResult> run_cql(cql::CqlSession &session, cql::Statement statement) {
    // Named before the co_await: g++ 12 may destroy a temporary inside it twice.
    auto asking = session.query(std::move(statement));
    co_return co_await std::move(asking);
}

// Not a coroutine itself: the bound texts are copied into the statement before the task is
// returned, so the reference need not outlive the call.
Task<cql::CqlResult> run_cql(cql::CqlSession &session, std::string text, const std::vector<std::string> &bound_texts) {
    cql::Statement statement;
    statement.text = std::move(text);
    statement.values.reserve(bound_texts.size());
    // The values go by position, the first text to the first marker.
    for (const auto &bound : bound_texts) statement.values.push_back(cql::text_value(bound));
    return run_cql(session, std::move(statement));
}

Task<void> run_cql_for_effect(cql::CqlSession &session, std::string text) {
    auto asking = run_cql(session, std::move(text));
    auto answered = co_await std::move(asking);
    if (!answered) co_return std::move(answered).error();
    co_return runtime::ok();
}

Task<cql::Rows> run_cql_for_rows(cql::CqlSession &session, cql::Statement statement) {
    auto asking = run_cql(session, std::move(statement));
    auto answered = co_await std::move(asking);
    if (!answered) co_return std::move(answered).error();
    co_return std::move(answered).value().into_rows();
}

// This one is a coroutine, so it owns its texts instead of borrowing them from the caller.
Task<cql::Rows> run_cql_for_rows(cql::CqlSession &session, std::string text, std::vector<std::string> bound_texts) {
    auto asking = run_cql(session, std::move(text), bound_texts);
    auto answered = co_await std::move(asking);
    if (!answered) co_return std::move(answered).error();
    co_return std::move(answered).value().into_rows();
}

std::string batch_text(std::span<const std::string> statements, BatchLog log) {
    if (statements.size() == 1) return statements.front();
    return fmt::format("BEGIN {}BATCH\n{}\nAPPLY BATCH", log == BatchLog::unlogged ? "UNLOGGED " : "",
                       fmt::join(statements, ";\n"));
}

Task<void> run_as_one_batch(cql::CqlSession &session, std::span<const std::string> statements, BatchLog log) {
    // An empty run must stop here, as batch_text would make a batch with no statements of it. The
    // span is borrowed, so its strings must live until the task has built the text.
    if (statements.empty()) co_return runtime::ok();
    auto running = run_cql_for_effect(session, batch_text(statements, log));
    co_return co_await std::move(running);
}

// Rests on the wording of the node's message, case included, found anywhere in the text.
bool is_batch_too_large(const Error &error) { return error.message.find("Batch too large") != std::string::npos; }

std::string batch_too_large_reason(std::size_t statements) {
    return fmt::format("the Cassandra node refuses a batch of {} statements this large (its batch size limit, "
                       "batch_size_fail_threshold)",
                       statements);
}

}  // namespace morvex::db::cassandra
