// CQL result cells as the JSON values that cross the command bridge, and the rows of a result as
// the driver answers them. Invariant: nothing here fails (a conversion asked to stop answers nothing); every decoded kind has one JSON form,
// map and user-type cells are objects in ascending key order (a later duplicate key wins), and
// integers leave the JSON number range exactly as the shared cell rules say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/cassandra/cql/value.hpp"
#include "db/cassandra/cql/wire/result_message.hpp"
#include "db/cassandra/varint_digits.hpp"
#include "records/result_rows.hpp"

namespace morvex::db::cassandra {

using Json = nlohmann::json;

Json cql_value_to_json(const cql::CqlValue &value);
// A value as an object key: the JSON string itself, or the compact JSON text of any other form.
std::string cql_value_to_text(const cql::CqlValue &value);

struct CqlJsonRows {
    std::vector<std::string> columns;
    records::ResultRows rows;
    // Rows that decoded, kept or not.
    std::uint64_t decodable = 0;
};
// The rows of a rows result (a page, say) in order, each decoded and converted straight from the
// frame's bytes; a row with a cell that does not decode is left out, without a notice. The first
// `cap` decodable rows are kept, the others only decoded to be counted. `stop` is asked between
// rows and during long conversions (a varint of a megabyte takes seconds); none once it said so.
std::optional<CqlJsonRows> cql_rows_to_json(const cql::Rows &rows, std::uint64_t cap, const StopCheck &stop);
// Every decodable row, without a stop.
CqlJsonRows cql_rows_to_json(const cql::Rows &rows);

// The column names of a rows result, in order.
std::vector<std::string> result_column_names(const cql::Rows &rows);

}  // namespace morvex::db::cassandra
