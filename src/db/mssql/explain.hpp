// The texts and results of SQL Server's two checks of a query before it runs: the estimated plan,
// read under SHOWPLAN_XML, and the syntax check, run under PARSEONLY.
// Invariant: neither check runs the user's statements; a text that switches either setting off
// itself would make the server run what follows, so it is refused before anything is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/mssql/values.hpp"
#include "records/query_results.hpp"

namespace morvex::db::mssql {

inline constexpr std::string_view showplan_xml_on = "SET SHOWPLAN_XML ON";
inline constexpr std::string_view showplan_xml_off = "SET SHOWPLAN_XML OFF";

// Each a batch of its own: a statement that SQL Server parses only as the first of its batch (CREATE
// VIEW, PROCEDURE, FUNCTION, TRIGGER) is checked in a batch of its own between them.
inline constexpr std::string_view parse_only_on = "SET PARSEONLY ON";
inline constexpr std::string_view parse_only_off = "SET PARSEONLY OFF";

// Why the text may not be checked: its own code (not a comment, literal or quoted name) holds
// SET PARSEONLY OFF or SET SHOWPLAN_XML OFF, in any letter case and spacing, also in a list of
// options. Absent when it may.
std::optional<std::string> plan_setting_refusal(std::string_view sql);

// The plan of a successful explain: the first cell of the first row as its text (a JSON text for
// any other value), "(no plan output)" without one; the first column's name as the filter.
records::ExplainResult showplan_result(const MssqlRowSet &rows, std::uint64_t elapsed_ms);
// The plan panel of a failed explain: "Could not run SHOWPLAN_XML: {}" with the error's text, and
// the SQL text as the filter.
records::ExplainResult showplan_failure(std::string sql, std::string_view error, std::uint64_t elapsed_ms);

}  // namespace morvex::db::mssql
