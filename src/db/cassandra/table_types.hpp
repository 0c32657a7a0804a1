// What the statements that write a table's rows need to write each value in its column's type: the
// columns' type texts from the catalog and the keyspace's user-defined types that those use.
// Invariant: a lookup that fails leaves its part empty, so values are then written untyped and
// never refused for a lookup's sake.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/cassandra/catalog.hpp"
#include "db/cassandra/cql/session.hpp"
#include "db/cassandra/literals.hpp"
#include "records/catalog_results.hpp"

namespace morvex::db::cassandra {

// The keyspace's user-defined types when some type of `types` names one; none asked for otherwise.
boost::asio::awaitable<UdtDefinitions> udt_definitions_for(cql::CqlSession &session, std::string keyspace,
                                                           const CqlColumnTypes &types);

// A table's column types and the user-defined types they use, owned together so that the literal
// context that borrows them lives as long as they do, and its key and static columns.
struct TableTypes {
    CqlColumnTypes column_types;
    UdtDefinitions udts;
    PartitionColumns partition;

    CqlLiteralContext context() const { return {column_types, udts}; }
};

// The table's columns as the catalog lists them (none when they cannot be read): their types and
// which of them are key and static columns.
boost::asio::awaitable<TableTypes> table_types(cql::CqlSession &session, const std::string &keyspace,
                                               const std::string &table);

}  // namespace morvex::db::cassandra
