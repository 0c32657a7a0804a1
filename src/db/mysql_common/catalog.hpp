// The catalog listings of the MySQL family: databases, the one schema of a database, the tables and
// views of a database and the columns of a table. A database is its own single schema, so the
// listings select by the database and never read the schema argument.
// Invariant: names reach the server only as bound parameters, and every row becomes one record in
// the order the server sent the rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/pool.hpp"
#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// Every database the server shows, its own system databases included, in the server's order.
boost::asio::awaitable<Result<std::vector<records::DatabaseInfo>>> list_databases(const Pool &pool);

// The database itself, unchecked and without asking the server.
std::vector<records::SchemaInfo> list_schemas(const std::string &database);

// The tables, views and every other kind the server lists, by name; an unknown database gives an
// empty list.
boost::asio::awaitable<Result<std::vector<records::TableInfo>>> list_tables(const Pool &pool,
                                                                            const std::string &database,
                                                                            const std::string &schema);

// In the table's column order; an unknown table gives an empty list.
boost::asio::awaitable<Result<std::vector<records::ColumnInfo>>> list_columns(const Pool &pool,
                                                                              const std::string &database,
                                                                              const std::string &schema,
                                                                              const std::string &table);

// One row of each listing.
Result<records::DatabaseInfo> database_info_from_row(const Rows &rows, std::size_t row);
// `database` is the table's schema; the row estimate is read from a signed or an unsigned column.
Result<records::TableInfo> table_info_from_row(const Rows &rows, std::size_t row, const std::string &database);
Result<records::ColumnInfo> column_info_from_row(const Rows &rows, std::size_t row);

// Whether EXTRA marks a column the server fills: "auto_increment", "VIRTUAL GENERATED" or
// "STORED GENERATED" anywhere in it, written in exactly that letter case.
bool is_auto_generated_extra(std::string_view extra);

}  // namespace morvex::db::mysql_common
