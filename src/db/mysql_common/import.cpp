// The row import of the MySQL family; see import.hpp.
#include "db/mysql_common/import.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/mysql_common/changes.hpp"
#include "db/mysql_common/literals.hpp"
#include "util/values.hpp"

namespace morvex::db::mysql_common {
namespace {

// Each chunk's literals are written on the worker just before its statement, for the backslash
// mode the session reports then.
Result<std::uint64_t> insert_chunks(Connection &connection, const std::string &into, const records::ImportRows &rows,
                                    const std::vector<std::optional<std::string>> &types) {
    std::uint64_t written = 0;
    for (std::size_t first = 0; first < rows.size(); first += import_chunk_rows) {
        const Backslashes backslashes = backslashes_of(connection.server_status());
        std::string sql = into;
        std::optional<Error> refused;  // the chunk's first value no literal stands for
        util::append_value_tuples(sql, rows.slice(first, import_chunk_rows),
                                  [backslashes, &types, &refused](std::size_t position, const Json &value) {
                                      const auto type = position < types.size() ? types[position] : std::nullopt;
                                      auto literal = mysql_import_literal(type, value, backslashes);
                                      if (literal) return std::move(literal).value();
                                      if (!refused) refused = std::move(literal).error();
                                      return std::string();
                                  });
        if (refused) return std::move(*refused);
        auto inserted = affected_rows_of(connection, sql);
        if (!inserted) return std::move(inserted).error();
        written += *inserted;
    }
    return written;
}

}  // namespace

boost::asio::awaitable<Result<std::uint64_t>> import_data(const Pool &pool, const std::string &database,
                                                          const std::string &, const std::string &table,
                                                          const std::vector<std::string> &columns,
                                                          const records::ImportRows &rows) {
    if (rows.empty()) co_return std::uint64_t{0};
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const auto &column : columns) names.push_back(quote_mysql_ident(column));
    const std::string into = fmt::format("INSERT INTO {}.{} ({}) VALUES ", quote_mysql_ident(database),
                                         quote_mysql_ident(table), fmt::join(names, ", "));
    // BIT, binary and spatial values are written by their column's type: quoted, a BIT's digits
    // would be stored as their bytes, and a binary or spatial cell ("0x00ff") as its text.
    auto fetching = fetch_column_types(pool, database, table);
    auto types = co_await std::move(fetching);
    if (!types) co_return std::move(types).error();
    std::vector<std::optional<std::string>> column_types;
    column_types.reserve(columns.size());
    for (const auto &column : columns) {
        const auto type = column_type(*types, column);
        column_types.push_back(type ? std::optional<std::string>(*type) : std::nullopt);
    }
    WriteBody body = [&into, &rows, &column_types](Connection &connection) {
        return insert_chunks(connection, into, rows, column_types);
    };
    auto writing = write_in_transaction(pool, std::move(body));
    co_return co_await std::move(writing);
}

}  // namespace morvex::db::mysql_common
