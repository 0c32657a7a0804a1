// The driver's own statements on its session: one unprepared request with text values bound to
// its markers, answered whole (unpaged). Failures are the client's own text, unchanged.
#pragma once

#include <string>
#include <vector>

#include "db/cassandra/cql/session.hpp"
#include "db/driver.hpp"

namespace morvex::db::cassandra {

Task<cql::CqlResult> run_cql(cql::CqlSession &session, std::string text, std::vector<std::string> bound_texts = {});

// The same for a statement whose answer is not read (schema and role changes).
Task<void> run_cql_for_effect(cql::CqlSession &session, std::string text);

// The same for a statement whose answer must be rows: "Result is not of Rows kind" for any other.
Task<cql::Rows> run_cql_for_rows(cql::CqlSession &session, std::string text,
                                 std::vector<std::string> bound_texts = {});

}  // namespace morvex::db::cassandra
