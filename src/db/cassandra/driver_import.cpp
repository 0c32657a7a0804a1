// CassandraDriver's row import: the chunks go one after another, each only after the server took
// the one before, each as one logged batch that the node applies whole or not at all; a refused
// chunk ends the import and leaves the chunks before it in the table.
#include <vector>

#include <fmt/format.h>

#include "db/cassandra/driver.hpp"
#include "db/cassandra/import.hpp"
#include "db/cassandra/statements.hpp"

namespace morvex::db::cassandra {

Task<std::uint64_t> CassandraDriver::import_data(const std::string &database, const std::string &,
                                                 const std::string &table, const std::vector<std::string> &columns,
                                                 const records::ImportRows &rows) {
    const auto target = cql_import_target(database, table, columns);
    std::uint64_t inserted = 0;
    for (std::size_t first = 0; first < rows.size(); first += cql_import_chunk_rows) {
        // Each chunk's rows and text are made only when it is sent, so an import holds one chunk's.
        const auto chunk = rows.slice(first, cql_import_chunk_rows);
        const auto statements = cql_insert_statements(chunk, target.table_reference, target.column_list);
        auto sending = run_as_one_batch(*session_, statements);
        auto sent = co_await std::move(sending);
        if (sent) {
            inserted += chunk.size();
            continue;
        }
        if (!is_batch_too_large(sent.error())) co_return std::move(sent).error();
        const auto before = inserted == 0 ? std::string("Nothing was imported.")
                                          : fmt::format("The {} rows before them were imported.", inserted);
        co_return make_error(fmt::format("Rows {} to {} were not imported: {}. {}", first + 1, first + chunk.size(),
                                         batch_too_large_reason(chunk.size()), before));
    }
    co_return inserted;
}

}  // namespace morvex::db::cassandra
