// The answer of execute_query: the one result record whose members may be missing. Rows go from
// the record straight into the answer text, cell by cell, however many there are.
#include "records/query_results.hpp"

#include "records/json_write.hpp"

namespace morvex::records {

void write_json(JsonWriter &writer, const QueryResult &result) {
    writer.begin_object();
    writer.key("columns");
    write_value(writer, result.columns);
    writer.key("rows");
    write_value(writer, result.rows);
    writer.key("rows_affected").unsigned_integer(result.rows_affected);
    writer.key("execution_time_ms").unsigned_integer(result.execution_time_ms);
    writer.key("is_select").boolean(result.is_select);
    if (!result.notices.empty()) {
        writer.key("notices");
        write_value(writer, result.notices);
    }
    if (result.total_rows) writer.key("total_rows").unsigned_integer(*result.total_rows);
    writer.end_object();
}

}  // namespace morvex::records
