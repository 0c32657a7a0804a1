// CassandraDriver's row import: the chunks go one after another, each only after the server took
// the one before, each as one logged batch that the node applies whole or not at all; a refused
// chunk ends the import, leaves the chunks before it in the table, and its refusal says so.
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "db/cassandra/driver.hpp"
#include "db/cassandra/import.hpp"
#include "db/cassandra/statements.hpp"
#include "db/cassandra/table_types.hpp"

namespace morvex::db::cassandra {
namespace {

// Rows `first` (0-based) to `first + count` were not written, for `reason`; the `inserted` rows
// before them were.
Error chunk_not_imported(std::size_t first, std::size_t count, std::string_view reason, std::uint64_t inserted) {
    if (reason.ends_with('.')) reason.remove_suffix(1);
    const auto before = inserted == 0 ? std::string("Nothing was imported.")
                                      : fmt::format("The {} rows before them were imported.", inserted);
    return make_error(fmt::format("Rows {} to {} were not imported: {}. {}", first + 1, first + count, reason, before));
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
    std::uint64_t inserted = 0;
    for (std::size_t first = 0; first < rows.size(); first += cql_import_chunk_rows) {
        // Each chunk's rows and text are made only when it is sent, so an import holds one chunk's.
        const auto chunk = rows.slice(first, cql_import_chunk_rows);
        const auto statements = cql_insert_statements(chunk, target, columns, context, types.partition);
        if (!statements) co_return chunk_not_imported(first, chunk.size(), statements.message(), inserted);
        auto sending = run_as_one_batch(*session_, *statements);
        auto sent = co_await std::move(sending);
        if (sent) {
            inserted += chunk.size();
            continue;
        }
        const auto reason = is_batch_too_large(sent.error()) ? batch_too_large_reason(chunk.size()) : sent.message();
        co_return chunk_not_imported(first, chunk.size(), reason, inserted);
    }
    co_return inserted;
}

}  // namespace morvex::db::cassandra
