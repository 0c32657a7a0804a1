// MssqlDriver's row import: every INSERT of one import inside one transaction on the shared
// client, under one hold of the client lock, so no other operation's statement runs inside it.
// Invariant: a failed import leaves no row behind: the transaction is rolled back, or its
// connection is closed, which ends the transaction on the server.
#include <iterator>
#include <utility>
#include <vector>

#include "db/mssql/batch.hpp"
#include "db/mssql/changes.hpp"
#include "db/mssql/driver.hpp"
#include "db/mssql/import.hpp"

namespace morvex::db::mssql {
namespace {

using LockedClient = MssqlDriver::LockedClient;

// A step's outcome with the drop rule applied to its failure.
Result<void> kept_unless_broken(const LockedClient &locked, ClientResult<void> step) {
    if (!step) locked.drop_if_broken(step.error());
    return std::move(step).to_result();
}

// After a failed INSERT: a broken connection is dropped without a rollback; otherwise the
// rollback runs, and when it fails too, its failure is the answer and the connection is dropped.
boost::asio::awaitable<Error> abandon_import(const LockedClient &locked, ClientError failure) {
    if (mssql_connection_broken(failure)) {
        locked.drop();
        co_return std::move(failure).to_error();
    }
    auto rolled_back = co_await mssql_run_batch(locked.client(), std::string(mssql_import_rollback));
    if (!rolled_back) {
        // The transaction may still be open: closing the connection is what ends it.
        locked.drop();
        co_return std::move(rolled_back).error().to_error();
    }
    co_return std::move(failure).to_error();
}

}  // namespace

Task<std::uint64_t> MssqlDriver::import_data(const std::string &database, const std::string &schema,
                                             const std::string &table, const std::vector<std::string> &columns,
                                             const records::ImportRows &rows) {
    if (rows.empty()) co_return std::uint64_t{0};
    // Without the listing every value is written by its own JSON kind.
    ColumnTypes types;
    if (auto listed = co_await list_columns(database, schema, table)) types = mssql_column_types(*listed);
    // Every statement is made before the transaction begins, so a value no literal holds writes
    // nothing; the rows themselves are read a chunk at a time.
    std::vector<std::string> inserts;
    for (std::size_t first = 0; first < rows.size(); first += mssql_import_chunk_rows) {
        auto chunk = mssql_import_statements(schema, table, columns, rows.slice(first, mssql_import_chunk_rows), types);
        if (!chunk) co_return std::move(chunk).error();
        std::move(chunk->begin(), chunk->end(), std::back_inserter(inserts));
    }

    auto locked = co_await lock_client_in(database);
    if (!locked) co_return std::move(locked).error();
    auto begun = kept_unless_broken(*locked,
                                    co_await mssql_run_batch(locked->client(), std::string(mssql_import_begin)));
    if (!begun) co_return std::move(begun).error();
    std::uint64_t written = 0;
    for (auto &insert : inserts) {
        auto inserted = co_await mssql_execute_counted(locked->client(), std::move(insert));
        if (!inserted) co_return co_await abandon_import(*locked, std::move(inserted).error());
        written += inserted.value();
    }
    auto committed = co_await mssql_run_batch(locked->client(), std::string(mssql_import_commit));
    if (!committed) {
        // A transaction left open would swallow the next operations' changes: end it with the connection.
        locked->drop();
        co_return std::move(committed).error().to_error();
    }
    co_return written;
}

}  // namespace morvex::db::mssql
