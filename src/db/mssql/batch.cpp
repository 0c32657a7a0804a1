/*
 * Sends SQL on a client the caller holds and turns the reply into an error or the result asked
 * for. The KeptResults value decides whether a result set comes back; a kept one passes through
 * mssql_rows_to_json. The coroutines own their SQL text but only refer to the client, which must
 * outlive the await.
 */
#include "db/mssql/batch.hpp"

#include <utility>

#include "db/mssql/identifiers.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {

boost::asio::awaitable<ClientResult<void>> mssql_run_batch(MssqlClient &client, std::string sql) {
    auto reply = co_await client.run_batch(std::move(sql), KeptResults::none);
    if (!reply) co_return std::move(reply).error();
    co_return ClientResult<void>{};
}

boost::asio::awaitable<ClientResult<MssqlRowSet>> mssql_query_rows(MssqlClient &client, std::string sql) {
    auto reply = co_await client.run_batch(std::move(sql), KeptResults::first);
    if (!reply) co_return std::move(reply).error();
    auto first = std::move(reply).value().first;
    co_return mssql_rows_to_json(first ? std::move(*first) : MssqlResultSet{});
}

std::string use_database_batch(std::string_view database) {
    if (util::sql::trim(database).empty()) return {};
    // Trimming only decides whether the name is blank: " a " is quoted with its spaces.
    return "USE " + quote_mssql_ident(database);
}

boost::asio::awaitable<ClientResult<void>> mssql_use_database(MssqlClient &client, std::string database) {
    auto batch = use_database_batch(database);
    // A blank name counts as success and leaves the connection in its current database.
    if (batch.empty()) co_return ClientResult<void>{};
    co_return co_await mssql_run_batch(client, std::move(batch));
}

boost::asio::awaitable<ClientResult<std::uint64_t>> mssql_execute_counted(MssqlClient &client, std::string sql) {
    co_return co_await client.execute_counted(std::move(sql));
}

}  // namespace morvex::db::mssql
