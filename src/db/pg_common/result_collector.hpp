// Collecting the replies of a script's last statement into result sets and turning them into the
// query result: rows open a set, a command completion closes it and adds its affected rows, and each
// set keeps its first 50,000 rows, converted beside the reading of the next ones, while counting all
// of them. The statement returns rows when the server described rows for it, whatever its first word
// (`WITH ... INSERT` may not).
// Invariant: a row past the cap is only counted, never converted, so a huge result costs no memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

#include "db/pg_common/converting_rows.hpp"
#include "records/query_results.hpp"
#include "util/query_result.hpp"

namespace morvex::db::pg_common {

// Whether the statement answers with rows by its first keyword (comments and case aside).
bool row_returning_by_keyword(std::string_view statement);

class ResultCollector {
public:
    // One reply of the statement, in arrival order: its rows (a reply of single-row mode holds one),
    // then, when it ends a set (PGRES_TUPLES_OK) or a command (PGRES_COMMAND_OK), its completion.
    // Replies of other kinds change nothing; errors are the caller's to stop at before this.
    void add(const PGresult *reply);
    // A command completion with its count of affected rows as PQcmdTuples writes it ("" for none).
    void add_completion(std::string_view affected_rows);

    // Whether the statement's columns must be learnt by describing it: the server described rows
    // for it, but no row arrived.
    bool needs_description() const { return sets_.empty() && rows_described_; }

    // The query result, with the columns a description gave (empty when none was made or it failed)
    // and the time since `start`, the run's first instant.
    records::QueryResult finish(std::vector<std::string> described_columns,
                                std::chrono::steady_clock::time_point start) &&;

private:
    void add_row(const PGresult *reply, int row);

    std::vector<util::CollectedResultSet> sets_;
    std::vector<ConvertingRows> kept_rows_;  // of each set, filled into its rows by finish()
    bool set_open_ = false;
    bool rows_described_ = false;
    std::uint64_t rows_affected_ = 0;
};

// Whether a completion's count is rows the statement changed: a write's (INSERT, UPDATE, DELETE,
// MERGE, also under WITH and with RETURNING) or that of a command that described no rows
// (CREATE TABLE AS, COPY); a SELECT's or FETCH's count of rows sent is none.
bool counts_affected_rows(ExecStatusType status, std::string_view command_tag);

}  // namespace morvex::db::pg_common
