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

// The same for a statement whose answer is not read (schema and role changes).
Task<void> run_cql_for_effect(cql::CqlSession &session, std::string text);

// The same for a statement whose answer must be rows: "Result is not of Rows kind" for any other.
Task<cql::Rows> run_cql_for_rows(cql::CqlSession &session, std::string text,
                                 std::vector<std::string> bound_texts = {});

// "BEGIN BATCH\n" + the statements joined by ";\n" + "\nAPPLY BATCH": one logged batch.
std::string logged_batch(std::span<const std::string> statements);

// A node refuses a batch beyond its size limit (50 KiB by default), whatever its number of
// statements; this much statement text stays below it.
inline constexpr std::size_t cql_batch_text_cap = 32 * 1024;

// One request of a run of statements: a lone statement as it is, more as one logged batch.
struct CqlBatchRequest {
    std::string text;
    std::size_t statements = 0;
};
// The statements in order, as few requests as their text allows: consecutive statements share a
// logged batch while their text stays within `cap`; a statement beyond it goes alone.
std::vector<CqlBatchRequest> size_bounded_batches(std::span<const std::string> statements,
                                                  std::size_t cap = cql_batch_text_cap);

// Runs the statements in order as size_bounded_batches groups them; a batch the node refuses as
// too large (it counts its cells, not the text, and applies nothing of it) is sent again as two
// halves. `applied` counts the statements of every request the node took; the first other failure
// ends the run with the node's text.
Task<void> run_in_batches(cql::CqlSession &session, std::span<const std::string> statements,
                          std::uint64_t &applied);

}  // namespace morvex::db::cassandra
