// CassandraDriver's row import: fifty rows at a time, each chunk's rows all written as statements
// before any of it is sent, then sent in batches within the node's batch size budget, one after
// another, each only after the server took the one before. A logged batch is applied whole or not
// at all; the unlogged batches of counter updates may be applied in part. A failed request ends the
// import, and its answer names exactly that request's rows and says what became of them and of
// the rows before them.
#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "db/alter_progress.hpp"
#include "db/cassandra/batch_budget.hpp"
#include "db/cassandra/counters.hpp"
#include "db/cassandra/cql/connection_errors.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/import.hpp"
#include "db/cassandra/statements.hpp"
#include "db/cassandra/table_types.hpp"

namespace morvex::db::cassandra {
namespace {

std::string_view without_full_stop(std::string_view reason) {
    if (reason.ends_with('.')) reason.remove_suffix(1);
    return reason;
}

std::string imported_before(std::uint64_t inserted) {
    return fmt::format("The {} rows before them were imported.", inserted);
}

// The answer for a request of rows `first` (0-based) to `first + count` that failed for `failure`,
// after `inserted` rows were written. A request whose outcome is unknown may have been applied, and
// a failed unlogged batch in part, so neither is said to have left nothing.
Error request_failed(std::size_t first, std::size_t count, const Error &failure, std::uint64_t inserted, BatchLog log) {
    const bool one = count == 1;
    const auto rows = one ? fmt::format("Row {}", first + 1) : fmt::format("Rows {} to {}", first + 1, first + count);
    const auto before = inserted == 0 ? std::string() : " " + imported_before(inserted);
    if (cql::is_outcome_unknown(failure)) {
        return make_error(fmt::format("{} may or may not have been written: {}.{}", rows,
                                      without_full_stop(failure.message), before));
    }
    if (log == BatchLog::unlogged && count > 1) {
        return make_error(
            fmt::format("{} may have been imported in part: {}.{}", rows, without_full_stop(failure.message), before));
    }
    return make_error(fmt::format("{} {} not imported: {}. {}", rows, one ? "was" : "were",
                                  without_full_stop(failure.message),
                                  inserted == 0 ? std::string("Nothing was imported.") : imported_before(inserted)));
}

}  // namespace

Task<std::uint64_t> CassandraDriver::import_data(const std::string &database, const std::string &,
                                                 const std::string &table, const std::vector<std::string> &columns,
                                                 const records::ImportRows &rows) {
    if (rows.empty()) co_return 0;
    const auto target = cql_import_target(database, table, columns);
    // The rows come as texts from a CSV file: each is written in its column's type.
    auto typing = table_types(*session_, database, table);
    const auto types = co_await std::move(typing);
    const auto context = types.context();
    // A counter table takes no INSERT, and its updates no logged batch.
    const bool counters = has_counter_column(types.column_types);
    const auto log = counters ? BatchLog::unlogged : BatchLog::logged;
    auto budgeting = read_batch_byte_budget(*session_);
    const auto budget = co_await std::move(budgeting);
    std::uint64_t inserted = 0;
    for (std::size_t first = 0; first < rows.size(); first += cql_import_chunk_rows) {
        // Each chunk's rows and text are made only when it is sent, so an import holds one chunk's.
        const auto chunk = rows.slice(first, cql_import_chunk_rows);
        const auto statements = counters
                                    ? cql_counter_statements(chunk, target, columns, context, first)
                                    : cql_insert_statements(chunk, target, columns, context, types.partition, first);
        if (!statements) {
            co_return followed_by_sentence(statements.error(),
                                           inserted == 0 ? "Nothing was imported." : imported_before(inserted));
        }
        // Taken from the back, so in order.
        auto pending = runs_within(*statements, columns.size(), budget);
        std::reverse(pending.begin(), pending.end());
        while (!pending.empty()) {
            const auto run = pending.back();
            pending.pop_back();
            auto sending = run_as_one_batch(*session_, std::span(*statements).subspan(run.first, run.count), log);
            const auto sent = co_await std::move(sending);
            if (sent) {
                inserted += run.count;
                continue;
            }
            // The estimate fell short: the node applied none of the batch, which goes again halved,
            // down to lone statements, which no batch limit refuses.
            if (run.count > 1 && is_batch_too_large(sent.error())) {
                const auto half = run.count / 2;
                pending.push_back({run.first + half, run.count - half});
                pending.push_back({run.first, half});
                continue;
            }
            co_return request_failed(first + run.first, run.count, sent.error(), inserted, log);
        }
    }
    co_return inserted;
}

}  // namespace morvex::db::cassandra
