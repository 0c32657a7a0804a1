// The driver's own statements on its session: one unprepared request with text values bound to
// its markers, answered whole (unpaged). Failures are the client's own text, unchanged.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "db/cassandra/cql/session.hpp"
#include "db/driver.hpp"

namespace morvex::db::cassandra {

Task<cql::CqlResult> run_cql(cql::CqlSession &session, std::string text,
                             const std::vector<std::string> &bound_texts = {});
// A statement as built, with its page size and paging state, say.
Task<cql::CqlResult> run_cql(cql::CqlSession &session, cql::Statement statement);

// The same for a statement whose answer is not read (schema and role changes).
Task<void> run_cql_for_effect(cql::CqlSession &session, std::string text);

// The same for a statement whose answer must be rows: "Result is not of Rows kind" for any other.
Task<cql::Rows> run_cql_for_rows(cql::CqlSession &session, std::string text, std::vector<std::string> bound_texts = {});
Task<cql::Rows> run_cql_for_rows(cql::CqlSession &session, cql::Statement statement);

// A logged batch the node applies whole or not at all; an unlogged one, the only kind that may hold
// counter updates, may be applied in part when it fails.
enum class BatchLog { logged, unlogged };

// One request of a run of statements: a lone statement as it is, more as one batch,
// "BEGIN BATCH\n" (or "BEGIN UNLOGGED BATCH\n") + the statements joined by ";\n" + "\nAPPLY BATCH".
std::string batch_text(std::span<const std::string> statements, BatchLog log = BatchLog::logged);

// None sends nothing, one runs as it is, more run as one batch; the answer is not read. Never
// split: a part applied before a later part fails would leave a save half-written.
Task<void> run_as_one_batch(cql::CqlSession &session, std::span<const std::string> statements,
                            BatchLog log = BatchLog::logged);

// Whether a failure is the node refusing a batch beyond its batch size limit, of which it applied
// nothing.
bool is_batch_too_large(const Error &error);
// Why such a batch of `statements` was refused, to complete a sentence that says what was saved.
std::string batch_too_large_reason(std::size_t statements);

}  // namespace morvex::db::cassandra
