// The driver's own statements on its session: one unprepared request with text values bound to
// its markers, answered whole (unpaged). Failures are the client's own text, unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/cassandra/cql/session.hpp"
#include "db/driver.hpp"

namespace morvex::db::cassandra {

Task<cql::CqlResult> run_cql(cql::CqlSession &session, std::string text, std::vector<std::string> bound_texts = {});
// A statement as built, with its page size and paging state, say.
Task<cql::CqlResult> run_cql(cql::CqlSession &session, cql::Statement statement);

// The same for a statement whose answer is not read (schema and role changes).
Task<void> run_cql_for_effect(cql::CqlSession &session, std::string text);

// The same for a statement whose answer must be rows: "Result is not of Rows kind" for any other.
Task<cql::Rows> run_cql_for_rows(cql::CqlSession &session, std::string text,
                                 std::vector<std::string> bound_texts = {});
Task<cql::Rows> run_cql_for_rows(cql::CqlSession &session, cql::Statement statement);

// One request of a run of statements: a lone statement as it is, more as one logged batch,
// "BEGIN BATCH\n" + the statements joined by ";\n" + "\nAPPLY BATCH".
std::string batch_text(std::span<const std::string> statements);

// A node refuses a batch beyond its size limit (50 KiB by default), whatever its number of
// statements; this much statement text stays below it for most rows.
inline constexpr std::size_t cql_batch_text_cap = 32 * 1024;

// The statements in order, in as few groups as their text allows: consecutive statements share a
// group while their text stays within `cap`; a statement beyond it is a group alone.
std::vector<std::span<const std::string>> size_bounded_groups(std::span<const std::string> statements,
                                                               std::size_t cap = cql_batch_text_cap);

// Runs the statements in order, each group of size_bounded_groups as one request; a batch the node
// refuses as too large (it counts its cells, not the text, and applies nothing of it) is sent again
// as two halves. `applied` counts the statements of every request the node took; the first other
// failure ends the run with the node's text.
Task<void> run_in_batches(cql::CqlSession &session, std::span<const std::string> statements,
                          std::uint64_t &applied);

}  // namespace morvex::db::cassandra
