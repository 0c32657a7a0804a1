// The two plan forms of the MySQL family, read into an ExplainResult: the document of EXPLAIN
// FORMAT=JSON (MySQL, MariaDB) and the plan table of TiDB's EXPLAIN. Invariant: the shape of a plan
// never makes reading fail: a member that is missing or of another type takes its default, so every
// document the server sends gives one root node, and the raw text always carries the whole plan.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/mysql_common/rows.hpp"
#include "records/query_results.hpp"
#include "records/read_error.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// The root node "Query Block" from the document's query_block (its table's name and rows examined
// per scan, its query cost) and the document pretty-printed with every object's keys sorted. The
// timing is the caller's.
records::ExplainResult read_json_plan(const records::Json &document);

// The same from the server's text. MariaDB's member texts written without escaping (a condition
// holding a double quote) are escaped first; a text that is not JSON even then fails with the JSON
// reader's message on the text as sent.
Result<records::ExplainResult> read_json_plan_text(std::string_view text);

// TiDB's plan rows, each cell already read as text (none where it could not be).
struct PlanTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

// The rows with every cell read as text: none for NULL and for a column the server does not send
// as text.
PlanTable plan_table(const Rows &rows);

// The root node "TiDB Plan" and the table as text: the column names, then one line per row, cells
// joined by tabs (an unreadable cell is empty), lines by line feeds; no rows give an empty text.
records::ExplainResult read_table_plan(const PlanTable &table);

}  // namespace morvex::db::mysql_common
