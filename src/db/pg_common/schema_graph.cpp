#include "db/pg_common/schema_graph.hpp"

#include <utility>

#include "db/pg_common/catalog_tables.hpp"
#include "db/pg_common/foreign_keys.hpp"
#include "runtime/all_or_first_failure.hpp"

namespace morvex::db::pg_common {

Task<std::vector<records::SchemaGraphTable>> schema_graph(const Pool &pool, const std::string &schema,
                                                          SchemaGraphListings listings) {
    // Each listing borrows a connection of its own from the pool; all three end before this frame.
    auto joined = runtime::all_or_first_failure(list_tables(pool, schema, listings.tables_with_partitions),
                                                listings.columns(pool, schema), list_schema_foreign_keys(pool, schema));
    auto listed = co_await std::move(joined);
    if (!listed) co_return std::move(listed).error();
    auto [tables, columns, foreign_keys] = std::move(listed).value();
    co_return assemble_schema_graph(std::move(tables), std::move(columns), std::move(foreign_keys));
}

}  // namespace morvex::db::pg_common
