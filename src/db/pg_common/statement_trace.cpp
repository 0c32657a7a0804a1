// See statement_trace.hpp. Invariant: connections on any runtime thread append while tests read;
// every access to the live traces holds the one mutex.
#ifdef MORVEX_STATEMENT_TRACE

#include "db/pg_common/statement_trace.hpp"

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace morvex::db::pg_common {
namespace {

std::mutex traces_mutex;
std::unordered_map<const StatementTrace *, std::vector<TracedStatement>> live_traces;

}  // namespace

StatementTrace::StatementTrace() {
    std::lock_guard lock(traces_mutex);
    live_traces.emplace(this, std::vector<TracedStatement>{});
}

StatementTrace::~StatementTrace() {
    std::lock_guard lock(traces_mutex);
    live_traces.erase(this);
}

std::vector<TracedStatement> StatementTrace::statements() const {
    std::lock_guard lock(traces_mutex);
    return live_traces.at(this);
}

std::vector<TracedStatement> StatementTrace::containing(std::string_view fragment) const {
    auto all = statements();
    std::erase_if(all, [fragment](const TracedStatement &statement) {
        return statement.sql.find(fragment) == std::string::npos;
    });
    return all;
}

void trace_statement(const TracedStatement &statement) {
    std::lock_guard lock(traces_mutex);
    for (auto &[trace, statements] : live_traces) statements.push_back(statement);
}

}  // namespace morvex::db::pg_common

#endif
