// What an import sends by COPY ... FROM STDIN instead of its literal INSERTs, where the two store
// the same: rows whose values are all texts or nulls, one per column, written as COPY text lines,
// into a table that COPY fills as INSERT does. Invariant: a line hands each type's input the very
// text that an untyped literal of the INSERT hands it (NULL as \N); a row of any other value, or of
// another length, gets no line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver.hpp"

namespace morvex::db::pg_common {

// Appends the COPY text lines of `rows` (each of `columns` values) to `out`; false, with `out` as
// it was, when some row has none.
bool append_copy_lines(std::string &out, std::span<const Row> rows, std::size_t columns);

// The same for one row given as its JSON text (an array the request's reader accepted).
bool append_copy_line(std::string &out, std::string_view row_text, std::size_t columns);

// Whether the server keeps every column name whole: it cuts a longer one to 63 bytes, and the
// check below compares the names as given.
bool names_kept_whole(const std::vector<std::string> &columns);

// Whether a COPY refused with `sqlstate` was refused for what it writes (a value, a constraint, a
// column it names, a limit a row exceeds, an exception a routine raised) or for writing at all (a
// read-only session), which the INSERTs then answer in their own words. Any other failure (a cancel,
// a timeout, a deadlock, a lost session) is no verdict on the rows, and the import ends with it.
bool refused_for_what_it_writes(std::string_view sqlstate);

// A query of one row and column `same`: whether COPY into the table named by $1 (its quoted
// reference) fills it as INSERT of the columns named by $2 (a JSON array of names) does. Not for a
// table with rules (COPY fires none), a trigger on INSERT (statement triggers and transition tables
// see each statement, and every row trigger keeps its firing order), row security (COPY refuses
// it), a foreign key into its own tree (COPY checks it once at its end, INSERT at each statement's),
// a named identity column GENERATED ALWAYS (COPY writes its value), a CHECK of the table or of a
// domain of its columns that calls a function that is not immutable (COPY checks rows it has not
// yet stored), or anything but a table or a partitioned table of tables; a foreign key counts
// anywhere in the whole partition tree, also above the table. False for a table that does not
// exist and in a session with a statement timeout (one COPY runs far longer than one INSERT).
extern const char *const copy_fills_as_insert_query;

}  // namespace morvex::db::pg_common
