// CassandraDriver's plan and statement check: CQL's missing EXPLAIN gets a fixed answer, and a check
// is a preparation on the server. Invariant: neither runs the text; the explain sends nothing.
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "db/cassandra/driver.hpp"
#include "util/query_result.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::cassandra {

Task<records::ExplainResult> CassandraDriver::explain_query(const std::string &, const std::string &sql) {
    const auto start = std::chrono::steady_clock::now();
    records::ExplainResult explained;
    explained.raw_text = fmt::format("CQL does not support EXPLAIN. The query was: {}", sql);
    explained.execution_time_ms = util::elapsed_ms(start);
    explained.plan.node_type = "CQL Query";
    explained.plan.actual_time_ms = static_cast<double>(explained.execution_time_ms);
    explained.plan.filter = sql;
    co_return explained;
}

Task<std::optional<records::ValidationError>> CassandraDriver::validate_query(const std::string &,
                                                                              const std::string &sql) {
    return prepare_for_check(sql);
}

Task<std::optional<records::ValidationError>> CassandraDriver::prepare_for_check(std::string sql) {
    if (util::sql::trim(sql).empty()) co_return records::ValidationError{"Empty query", std::nullopt};
    auto preparing = session_->prepare(std::move(sql));
    auto prepared = co_await std::move(preparing);
    if (!prepared) co_return records::ValidationError{prepared.message(), std::nullopt};
    co_return std::optional<records::ValidationError>{};
}

}  // namespace morvex::db::cassandra
