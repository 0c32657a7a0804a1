// libFuzzer entry for the SQL text helpers: any bytes are a script in every dialect. Invariants
// checked: the statements are trimmed, non-empty slices that together hold every non-blank code
// point of the script in order except dropped semicolons; SQLite's statements are the engine's own
// (sqlite3_complete() and its compiler decide); a mask keeps every code point's place (the same one
// or a space); GO batches and their groups are trimmed, non-empty and never repeat 0.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/sqlite_engine_statements.hpp"
#include "util/sql/checks.hpp"
#include "util/sql/sql_server_batches.hpp"
#include "util/sql/statements.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util::sql::fuzzing {
namespace {

void require(bool holds, const char *what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

CodePoints without_blanks(std::string_view text) {
    CodePoints kept;
    for (char32_t cp : decode_utf8(text)) {
        if (!is_whitespace(cp)) kept.push_back(cp);
    }
    return kept;
}

// `joined` is `original` with some ";" left out and nothing else changed.
bool drops_only_semicolons(const CodePoints &original, const CodePoints &joined) {
    std::size_t j = 0;
    for (char32_t cp : original) {
        if (j < joined.size() && joined[j] == cp) {
            ++j;
        } else if (cp != ';') {
            return false;
        }
    }
    return j == joined.size();
}

bool trimmed_and_not_empty(std::string_view text) { return !text.empty() && trim(text) == text; }

void check_checks(const std::vector<std::string> &statements) {
    (void)changes_session_state(statements);
    (void)transaction_state_after(statements);
    for (const std::string &statement : statements) {
        (void)leading_keywords(statement, 4);
        (void)starts_with_any_keyword(statement, {"SELECT", "WITH", ""});
    }
}

// The statements are trimmed, non-empty slices of the script in order; answers their non-blank
// code points, joined.
CodePoints check_slices(std::string_view script, const std::vector<std::string> &statements) {
    CodePoints joined;
    std::size_t from = 0;
    for (const std::string &statement : statements) {
        require(trimmed_and_not_empty(statement), "a statement is blank or untrimmed");
        const std::size_t at = script.find(statement, from);
        require(at != std::string_view::npos, "a statement is no slice of the script after the one before it");
        from = at + statement.size();
        const CodePoints kept = without_blanks(statement);
        joined.insert(joined.end(), kept.begin(), kept.end());
    }
    return joined;
}

void check_statements(std::string_view script, SqlDialect dialect) {
    const auto statements = split_statements(script, dialect);
    require(drops_only_semicolons(without_blanks(script), check_slices(script, statements)),
            "the statements lose or change more than splitting semicolons");
    check_checks(statements);  // they must simply answer
}

// The engine's answer costs a call per semicolon over the rest of its statement: short inputs only.
constexpr std::size_t engine_checked_size = 2048;

void check_sqlite_statements(std::string_view script) {
    const auto statements = split_statements(script, SqlDialect::Sqlite);
    (void)check_slices(script, statements);
    if (script.size() <= engine_checked_size && script.find('\0') == std::string_view::npos) {
        static const morvex::testing::SqliteEngineStatements engine;
        require(statements == engine(std::string(script)), "SQLite's statements differ from the engine's");
    }
    check_checks(statements);
}

void check_mask(std::string_view text, SqlDialect dialect) {
    const auto masked = mask_quoted_literals(text, dialect);
    if (!masked) return;
    const CodePoints before = decode_utf8(text);
    const CodePoints after = decode_utf8(*masked);
    require(before.size() == after.size(), "the mask changes the number of code points");
    for (std::size_t i = 0; i < before.size(); ++i) {
        require(after[i] == before[i] || after[i] == ' ', "the mask puts something other than a space in");
    }
    (void)row_filter_rejection(text, dialect);
}

void check_sql_server(std::string_view script) {
    for (const GoBatch &batch : split_go_batches(script)) {
        require(trimmed_and_not_empty(batch.text) && batch.repeat > 0, "a GO batch is blank or repeats 0 times");
    }
    for (const SqlServerBatchGroup &group : split_sql_server_script(script)) {
        require(!group.texts.empty() && group.repeat > 0, "a batch group is empty or repeats 0 times");
        for (const std::string &text : group.texts) require(trimmed_and_not_empty(text), "a batch text is blank");
    }
    (void)sql_server_changes_session_state(script);
    (void)has_unsafe_sql_chars(script);
}

}  // namespace
}  // namespace morvex::util::sql::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace morvex::util::sql;
    const std::string_view script(reinterpret_cast<const char *>(data), size);
    for (SqlDialect dialect : {SqlDialect::Generic, SqlDialect::PostgreSql, SqlDialect::MySql, SqlDialect::SqlServer}) {
        fuzzing::check_statements(script, dialect);
        fuzzing::check_mask(script, dialect);
    }
    fuzzing::check_sqlite_statements(script);
    fuzzing::check_mask(script, SqlDialect::Sqlite);
    fuzzing::check_mask(script, SqlDialect::Cql);
    fuzzing::check_sql_server(script);
    return 0;
}
