// Collecting the replies of a script's last statement into result sets and turning them into the
// query result: rows open a set, a command completion closes it and adds its affected rows, and each
// set keeps its first 50,000 rows converted while counting all of them.
// Invariant: a row past the cap is only counted, never converted, so a huge result costs no memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

#include "records/query_results.hpp"
#include "util/values.hpp"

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

    // Whether the statement's columns must be learnt by describing it: no set arrived, and it
    // returns rows by its keyword (`by_keyword`, row_returning_by_keyword's answer) or has a
    // RETURNING clause.
    bool needs_description(bool by_keyword, std::string_view statement) const;

    // The query result, with the columns a description gave (empty when none was made or it failed)
    // and the time since `start`, the run's first instant.
    records::QueryResult finish(bool by_keyword, std::vector<std::string> described_columns,
                                std::chrono::steady_clock::time_point start) &&;

private:
    void add_row(const PGresult *reply, int row);

    std::vector<util::CollectedResultSet> sets_;
    bool set_open_ = false;
    std::uint64_t rows_affected_ = 0;
};

}  // namespace morvex::db::pg_common
