// The verdicts and messages made from a tool's exit code and error output, as tables of the lines
// pg_restore and psql really write.
#include <gtest/gtest.h>

#include "backup/tool_run.hpp"

namespace morvex::backup {
namespace outcome {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stand in the
// namespace of the outcome types. Inside the unnamed namespace below they would not be found, and
// a failed comparison would not show the count or the line.
void PrintTo(const Succeeded &, std::ostream *out) { *out << "Succeeded"; }
void PrintTo(const IgnoredErrors &o, std::ostream *out) { *out << "IgnoredErrors{" << o.count << "}"; }
void PrintTo(const ConnectionFailed &o, std::ostream *out) { *out << "ConnectionFailed{" << o.line << "}"; }
void PrintTo(const Failed &o, std::ostream *out) { *out << "Failed{" << o.line << "}"; }
}  // namespace outcome

namespace {

using Lines = std::vector<std::string>;

TEST(PickErrorLine, TakesTheFirstErrorOrFatalLineElseTheLast) {
    struct Case {
        const char *label;
        Lines lines;
        std::string expected;
    };
    // The search ignores case and matches inside words, so "terrors" counts as an error line, but
    // the line is returned as it was written. In "first of two" the ERROR line beats the later
    // "fatal too". Only when nothing matches does the last line stand in, and no lines give an
    // empty string.
    const Case cases[] = {
        {"neither word", {"pg_restore: connecting", "pg_restore: creating TABLE"}, "pg_restore: creating TABLE"},
        {"first of two", {"one", "pg_restore: ERROR: x", "fatal too"}, "pg_restore: ERROR: x"},
        {"any case, as written", {"ok", "Some Error Here", "last"}, "Some Error Here"},
        {"inside a word", {"terrors of the deep", "last"}, "terrors of the deep"},
        {"no lines", {}, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(pick_error_line(c.lines), c.expected) << c.label;
}

TEST(ToolFailureReason, SaysHowTheToolEndedWhenASignalEndedItOrItSaidNothing) {
    struct Case {
        const char *label;
        std::string said;
        // Holds the exit code, then the signal number: {2, 0} is an exit with code 2, while
        // {nullopt, 9} has no code because signal 9 ended the tool.
        platform::ChildExit exit;
        std::string expected;
    };
    // Output of blanks alone counts as silence. After a signal the tool's words are trimmed and
    // the signal is added behind "; ", since the words alone would not tell why it stopped. With
    // an exit code and some text, the text is returned untouched, down to its line end.
    const Case cases[] = {
        {"killed, silent", "", {std::nullopt, 9}, "it was ended by signal 9 (Killed)."},
        {"silent but for blanks", " \n", {std::nullopt, 25}, "it was ended by signal 25 (File size limit exceeded)."},
        {"exit code, silent", "", {2, 0}, "it exited with code 2."},
        {"killed after a word",
         "pg_dump: dumping\n",
         {std::nullopt, 15},
         "pg_dump: dumping; it was ended by signal 15 (Terminated)."},
        {"exit code and its text, as written", "pg_dump: error: x\n", {1, 0}, "pg_dump: error: x\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(tool_failure_reason(c.said, c.exit), c.expected) << c.label;
}

// The lines are pg_restore 15's own --verbose output of each situation.
TEST(PgRestoreProgress, AnItemCountsOnlyWhenNoErrorFollowedItsStart) {
    struct Case {
        const char *label;
        Lines lines;
        // True as soon as one item may have gone through, so the database can no longer be taken
        // as unchanged.
        bool restored;
    };
    // An item starts with a "creating", "processing data for" or "executing" line, and an error
    // before the next start cancels it. In "cut in the data of the second table" first_table
    // counts because the start of items follows it without an error, and the later read error does
    // not take that back. In "every item failed" each start is followed by its own error, so
    // nothing counts.
    const Case cases[] = {
        {"an archive cut after its header", {"pg_restore: error: could not read from input file: end of file"}, false},
        {"refused",
         {"pg_restore: connecting to database for restore",
          "pg_restore: error: connection to server at \"h\", port 1 failed: Connection refused",
          "\tIs the server running on that host and accepting TCP/IP connections?"},
         false},
        {"not an archive", {"pg_restore: error: input file is too short (read 3, expected 5)"}, false},
        {"the only item failed",
         {"pg_restore: connecting to database for restore", "pg_restore: creating TABLE \"public.t\"",
          "pg_restore: while PROCESSING TOC:", "pg_restore: from TOC entry 214; 1259 16543 TABLE t owner",
          "pg_restore: error: could not execute query: ERROR:  relation \"t\" already exists",
          "Command was: CREATE TABLE public.t (", "    id integer", ");", "",
          "pg_restore: warning: errors ignored on restore: 1"},
         false},
        {"every item failed",
         {"pg_restore: creating TABLE \"public.a\"", "pg_restore: error: could not execute query: ERROR:  a",
          "pg_restore: processing data for table \"public.a\"",
          "pg_restore: error: could not execute query: ERROR:  b"},
         false},
        {"cut in the data of the second table",
         {"pg_restore: connecting to database for restore", "pg_restore: creating TABLE \"public.first_table\"",
          "pg_restore: creating TABLE \"public.items\"", "pg_restore: processing data for table \"public.items\"",
          "pg_restore: error: could not read from input file: end of file"},
         true},
        {"a failed item, then one that went through",
         {"pg_restore: creating TABLE \"public.a\"", "pg_restore: error: could not execute query: ERROR:  a",
          "pg_restore: creating INDEX \"public.b_idx\"", "pg_restore: warning: errors ignored on restore: 1"},
         true},
        {"ended by a signal during its one item", {"pg_restore: executing SEQUENCE SET s"}, true},
        {"the words inside a line", {"note pg_restore: creating TABLE x", "pg_restore: error: x"}, false},
        {"nothing said", {}, false},
    };
    for (const auto &c : cases) {
        // The reader carries state from line to line, so each case needs a fresh one.
        PgRestoreProgress progress;
        for (const auto &line : c.lines) progress.read(line);
        // Asked only after the last line, because an item still open at the end counts: a single
        // "executing SEQUENCE SET s" with no error after it gives true. A "warning:" line is not
        // an error and cancels nothing.
        EXPECT_EQ(progress.restored_something(), c.restored) << c.label;
    }
}

TEST(WithoutPgRestoreProgress, KeepsWhatPgRestoreSaysWithoutVerbose) {
    // The lines after "Command was:" are raw SQL without the pg_restore prefix, one of them empty.
    // They belong to the error and must stay, so a filter cannot keep prefixed lines alone.
    const std::string error = "pg_restore: error: could not execute query: ERROR:  relation \"t\" already exists\n"
                              "Command was: CREATE TABLE public.t (\n"
                              "    id integer\n"
                              ");\n"
                              "\n"
                              "pg_restore: detail: d\n"
                              "pg_restore: hint: h\n";
    const std::string warning = "pg_restore: warning: errors ignored on restore: 1";
    // Progress stands both before and after the error block, so the filter has to go on dropping
    // lines once an error has been seen. The two TOC lines go as well, although they lead up to
    // the error.
    const std::string verbose = "pg_restore: connecting to database for restore\n"
                                "pg_restore: creating TABLE \"public.t\"\n"
                                "pg_restore: while PROCESSING TOC:\n"
                                "pg_restore: from TOC entry 214; 1259 16543 TABLE t owner\n" +
                                error + "pg_restore: creating INDEX \"public.t_idx\"\n" + warning;
    // An exact comparison, line ends included: the warning comes last without one, and none may be
    // added.
    EXPECT_EQ(without_pg_restore_progress(verbose), error + warning);
    EXPECT_EQ(without_pg_restore_progress(""), "");
    EXPECT_EQ(without_pg_restore_progress("pg_restore: creating TABLE \"public.t\""), "");
}

TEST(SummarizePgRestore, DecidesConnectionFailureThenExitCodeThenIgnoredCount) {
    struct Case {
        const char *label;
        // Empty when the tool left no exit code. That is never a success: the "no exit code" case
        // ends as Failed.
        std::optional<std::int32_t> exit_code;
        Lines lines;
        RestoreOutcome expected;
    };
    // A connection failure is looked for first, so a FATAL line overrides exit code 0. The ignored
    // count applies only to exit code 1; with code 4 the same line gives Failed. Connection
    // phrases match in any case, but the count's marker must be in lower case.
    // 18446744073709551616 is 2^64, one more than 64 bits hold, so it is no count, and the line is
    // then picked as the first that contains "error". A bad count does not end the search: "x" is
    // passed over and the 4 after it is used.
    const Case cases[] = {
        {"clean success", 0, {"pg_restore: creating TABLE \"public.t\""}, outcome::Succeeded{}},
        {"exit 0 with FATAL",
         0,
         {"ok", "pg_restore: FATAL:  terminating connection"},
         outcome::ConnectionFailed{"pg_restore: FATAL:  terminating connection"}},
        {"phrase in any case, first line wins",
         1,
         {"x", "pg_restore: error: Could Not Connect To server", "password authentication failed"},
         outcome::ConnectionFailed{"pg_restore: error: Could Not Connect To server"}},
        {"ignored count",
         1,
         {"pg_restore: error: role \"r\" does not exist", "pg_restore: warning: errors ignored on restore: 3"},
         outcome::IgnoredErrors{3}},
        {"count with plus and blanks", 1, {"errors ignored on restore:  +12 "}, outcome::IgnoredErrors{12}},
        {"count beyond 64 bits",
         1,
         {"errors ignored on restore: 18446744073709551616", "error here"},
         outcome::Failed{"errors ignored on restore: 18446744073709551616"}},
        {"word instead of a count",
         1,
         {"a", "pg_restore: warning: errors ignored on restore: many"},
         outcome::Failed{"pg_restore: warning: errors ignored on restore: many"}},
        {"upper-case marker is not the marker",
         1,
         {"ERRORS IGNORED ON RESTORE: 2"},
         outcome::Failed{"ERRORS IGNORED ON RESTORE: 2"}},
        {"a later good count counts",
         1,
         {"errors ignored on restore: x", "errors ignored on restore: 4"},
         outcome::IgnoredErrors{4}},
        {"count with another exit code",
         4,
         {"errors ignored on restore: 2"},
         outcome::Failed{"errors ignored on restore: 2"}},
        {"exit 4 first error line",
         4,
         {"pg_restore: processing", "Error one", "fatal two"},
         outcome::Failed{"Error one"}},
        {"no exit code", std::nullopt, {"only line"}, outcome::Failed{"only line"}},
    };
    for (const auto &c : cases) EXPECT_EQ(summarize_pg_restore(c.exit_code, c.lines), c.expected) << c.label;
}

TEST(SummarizePsqlFailure, ComposesTheMessageFromTheErrorLineAndItsDetails) {
    struct Case {
        const char *label;
        // Chooses the wording: 3 says that psql stopped and that earlier statements were applied,
        // 2 speaks of the connection, and other codes give a general failure. When empty it is
        // written as "none" if no error line was found.
        std::optional<std::int32_t> exit_code;
        // Raw standard error, line ends included. Runs of blanks shrink to one in the message and
        // a CR is dropped, so "ERROR:  boom\r\n" reads "ERROR: boom".
        std::string stderr_text;
        std::string expected;
    };
    const Case cases[] = {
        {"stopped at a line", 3, "psql:/tmp/dump.sql:12: ERROR:  relation \"t\" already exists\n",
         "Restore stopped at line 12 of the SQL file: ERROR: relation \"t\" already exists. Statements before it "
         "were already applied; nothing after it ran."},
        {"drive letter in the file name", 3, "psql:C:\\dumps\\a.sql:7: ERROR:  boom\r\n",
         "Restore stopped at line 7 of the SQL file: ERROR: boom. Statements before it were already applied; "
         "nothing after it ran."},
        {"stopped without a line number", 3, "ERROR:  syntax error at or near \"x\"\n",
         "Restore stopped at the first error: ERROR: syntax error at or near \"x\". Statements before it were "
         "already applied; nothing after it ran."},
        {"could not connect", 2,
         "psql: error: connection to server at \"127.0.0.1\", port 1 failed: FATAL:  password authentication failed\n",
         "psql could not connect to the database: FATAL: password authentication failed"},
        {"other exit code with a line", 1, "psql:x.sql:5: ERROR:  bad\n", "psql restore failed at line 5: ERROR: bad"},
        {"no exit code", std::nullopt, "psql: error:   could not open file\n",
         "psql restore failed: could not open file"},
        {"details and hints appended, not those of a notice before", 3,
         "psql:f.sql:1: NOTICE:  one\n"
         "DETAIL:  not this one\n"
         "psql:f.sql:3: ERROR:  insert or update violates a key\n"
         "DETAIL:  Key (id)=(1)   is not present.\n"
         "  HINT:  Check it.\n",
         "Restore stopped at line 3 of the SQL file: ERROR: insert or update violates a key. Statements before it "
         "were already applied; nothing after it ran. DETAIL: Key (id)=(1) is not present. HINT: Check it."},
        {"notices that read like failures come before the one psql stopped at", 3,
         "psql:f.sql:1: NOTICE:  ERROR: fake\n"
         "psql:f.sql:2: NOTICE:  x\n"
         "psql:f.sql:99: ERROR:  fake failure\n"
         "psql:f.sql:4: ERROR:  division by zero\n",
         "Restore stopped at line 4 of the SQL file: ERROR: division by zero. Statements before it were already "
         "applied; nothing after it ran."},
        {"the connection lost at a line", 2,
         "psql:f.sql:5: FATAL:  terminating connection\nserver closed the connection unexpectedly\n"
         "psql:f.sql:5: error: connection to server was lost\n",
         "Restore stopped at line 5 of the SQL file: the connection to the server was lost (FATAL: terminating "
         "connection). Statements before it were already applied; nothing after it ran."},
        {"empty standard error", 1, "", "psql restore failed (exit code 1): no error output"},
        {"no error line: last non-empty line", -5, "first\n  something odd  \n\n",
         "psql restore failed (exit code -5): something odd"},
        {"no error line, no exit code", std::nullopt, "only\n", "psql restore failed (exit code none): only"},
    };
    for (const auto &c : cases) EXPECT_EQ(summarize_psql_failure(c.exit_code, c.stderr_text), c.expected) << c.label;
}

// Covers scripts that reach psql with extra lines in front, which psql counts but the user's file
// does not contain.
TEST(SummarizePsqlFailure, CountsOnlyTheScriptsOwnLinesAndNamesARefusedCommand) {
    struct Case {
        const char *label;
        std::string stderr_text;
        std::string expected;
    };
    // With one line in front, psql's 13 becomes 12 and its 3 becomes 2. Its 1 would become 0,
    // which is no line of the file, so the message falls back to "the first error". The refused
    // command gets its own wording instead of psql's text, which names a command the user never
    // typed.
    const Case cases[] = {
        {"a statement", "psql:<stdin>:13: ERROR:  boom\n",
         "Restore stopped at line 12 of the SQL file: ERROR: boom. Statements before it were already applied; "
         "nothing after it ran."},
        {"a refused backslash command",
         "psql:<stdin>:3: error: backslash commands are restricted; only \\unrestrict is allowed\n",
         "Restore stopped at line 2 of the SQL file: it holds a psql command (a backslash command), which a restore "
         "never runs. Statements before it were already applied; nothing after it ran."},
        {"a line before the script has no number in it", "psql:<stdin>:1: ERROR:  boom\n",
         "Restore stopped at the first error: ERROR: boom. Statements before it were already applied; nothing after "
         "it ran."},
    };
    // The last argument is the number of lines in front of the script. The test above leaves it
    // out and gets psql's numbers unchanged.
    for (const auto &c : cases) EXPECT_EQ(summarize_psql_failure(3, c.stderr_text, 1), c.expected) << c.label;
}

}  // namespace
}  // namespace morvex::backup
