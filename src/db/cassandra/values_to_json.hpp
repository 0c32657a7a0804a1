// CQL result cells as the JSON values that cross the command bridge, and the rows of a result as
// the driver answers them. Invariant: nothing here fails (a conversion asked to stop answers nothing); every decoded kind has one JSON form,
// map and user-type cells are objects in ascending key order (a later duplicate key wins), and
// integers leave the JSON number range exactly as the shared cell rules say.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/cassandra/cql/value.hpp"
#include "db/cassandra/varint_digits.hpp"
#include "db/cassandra/cql/wire/result_message.hpp"
#include "records/result_rows.hpp"

namespace morvex::db::cassandra {

using Json = nlohmann::json;

Json cql_value_to_json(const cql::CqlValue &value);
// A value as an object key: the JSON string itself, or the compact JSON text of any other form.
std::string cql_value_to_text(const cql::CqlValue &value);

// One raw row of a result: its decoded values (a null cell is an empty optional), or none when the
// protocol client could not decode it.
using DecodedRow = std::optional<std::vector<cql::OptionalValue>>;

struct CqlJsonRows {
    std::vector<std::string> columns;
    records::ResultRows rows;
};
// Every decodable row in order; a row that could not be decoded is left out, without a notice.
CqlJsonRows cql_rows_to_json(std::vector<std::string> column_names, std::span<const DecodedRow> rows);
// The same, asking `stop` between rows and during long conversions (a varint of a megabyte takes
// seconds); none once it said so.
std::optional<CqlJsonRows> cql_rows_to_json(std::vector<std::string> column_names, std::span<const DecodedRow> rows,
                                            const StopCheck &stop);

// The column names of a rows result, in order.
std::vector<std::string> result_column_names(const cql::Rows &rows);
// Every row of a rows result (a page, say) decoded and converted, unreadable rows left out.
CqlJsonRows cql_rows_to_json(const cql::Rows &rows);

}  // namespace morvex::db::cassandra
