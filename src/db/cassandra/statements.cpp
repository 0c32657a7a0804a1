#include "db/cassandra/statements.hpp"

#include <deque>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace morvex::db::cassandra {

Task<cql::CqlResult> run_cql(cql::CqlSession &session, cql::Statement statement) {
    // Named before the co_await: g++ 12 may destroy a temporary inside it twice.
    auto asking = session.query(std::move(statement));
    co_return co_await std::move(asking);
}

Task<cql::CqlResult> run_cql(cql::CqlSession &session, std::string text, std::vector<std::string> bound_texts) {
    cql::Statement statement;
    statement.text = std::move(text);
    statement.values.reserve(bound_texts.size());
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

Task<cql::Rows> run_cql_for_rows(cql::CqlSession &session, std::string text, std::vector<std::string> bound_texts) {
    auto asking = run_cql(session, std::move(text), std::move(bound_texts));
    auto answered = co_await std::move(asking);
    if (!answered) co_return std::move(answered).error();
    co_return std::move(answered).value().into_rows();
}

std::string batch_text(std::span<const std::string> statements) {
    if (statements.size() == 1) return statements.front();
    return fmt::format("BEGIN BATCH\n{}\nAPPLY BATCH", fmt::join(statements, ";\n"));
}

std::vector<std::span<const std::string>> size_bounded_groups(std::span<const std::string> statements,
                                                               std::size_t cap) {
    std::vector<std::span<const std::string>> groups;
    std::size_t first = 0;
    while (first < statements.size()) {
        std::size_t end = first + 1;
        std::size_t text = statements[first].size();
        while (end < statements.size() && text + statements[end].size() <= cap) text += statements[end++].size();
        groups.push_back(statements.subspan(first, end - first));
        first = end;
    }
    return groups;
}

Task<void> run_in_batches(cql::CqlSession &session, std::span<const std::string> statements,
                          std::uint64_t &applied) {
    // Statement ranges still to send, the next one in front.
    const auto groups = size_bounded_groups(statements);
    std::deque<std::span<const std::string>> pending(groups.begin(), groups.end());
    while (!pending.empty()) {
        const auto group = pending.front();
        pending.pop_front();
        auto running = run_cql(session, batch_text(group));
        auto ran = co_await std::move(running);
        if (!ran && group.size() > 1 && ran.message().find("Batch too large") != std::string::npos) {
            const auto half = group.size() / 2;
            pending.push_front(group.subspan(half));
            pending.push_front(group.first(half));
            continue;
        }
        if (!ran) co_return std::move(ran).error();
        applied += group.size();
    }
    co_return runtime::ok();
}

}  // namespace morvex::db::cassandra
