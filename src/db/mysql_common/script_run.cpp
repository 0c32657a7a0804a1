// A MySQL-family query console run; see script_run.hpp.
// Invariant: the autocommit scan only ever reads the script's own SET of the session's autocommit;
// whatever it cannot read is left to the server's transaction status after the run.
#include "db/mysql_common/script_run.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "util/sql/code_tokens.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mysql_common {
namespace {

using util::sql::CodeScanner;
using util::sql::CodeToken;
using util::sql::Reading;

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N> &choices) {
    return std::find(choices.begin(), choices.end(), word) != choices.end();
}

constexpr std::array<std::string_view, 6> writing_words = {"INSERT", "UPDATE", "DELETE", "REPLACE", "CALL", "LOAD"};
// Statements after which the server has committed what was pending. BEGIN and START TRANSACTION
// commit too; the transaction they open is the transaction check's business.
constexpr std::array<std::string_view, 8> committing_words = {"COMMIT",   "ALTER", "CREATE", "DROP",
                                                              "RENAME",   "TRUNCATE", "BEGIN", "START"};
constexpr std::array<std::string_view, 5> scope_words = {"GLOBAL", "SESSION", "LOCAL", "PERSIST", "PERSIST_ONLY"};

bool is_session_scope(std::string_view scope) { return scope.empty() || scope == "SESSION" || scope == "LOCAL"; }

// The token after the current one without moving on (literals included).
std::optional<CodeToken> peek(const CodeScanner &scanner) {
    CodeScanner ahead = scanner;
    return ahead.next_token();
}

// Moves past the rest of one assignment: up to its top-level comma (consumed) or the end.
void skip_assignment(CodeScanner &scanner) {
    int depth = 0;
    for (auto token = scanner.next_token(); token; token = scanner.next_token()) {
        if (token->kind != CodeToken::Kind::Symbol) continue;
        if (token->text == "(") ++depth;
        if (token->text == ")") --depth;
        if (token->text == "," && depth <= 0) return;
    }
}

// An assignment's value when it is a plain boolean spelling standing alone ("0", OFF, 'off',
// TRUE ...): true for on, false for off; none for anything else (DEFAULT, an expression).
std::optional<bool> boolean_value(CodeScanner &scanner) {
    auto value = scanner.next_token();
    if (!value) return std::nullopt;
    const auto after = peek(scanner);
    if (after && after->text != ",") return std::nullopt;
    const std::string word = util::sql::ascii_upper(
        value->kind == CodeToken::Kind::Literal ? util::sql::literal_text(value->text) : value->text);
    if (word == "0" || word == "OFF" || word == "FALSE") return false;
    if (word == "1" || word == "ON" || word == "TRUE") return true;
    return std::nullopt;
}

// The session autocommit a SET statement leaves (its last such assignment), read past the word
// SET: `autocommit = 0`, `autocommit := off`, `SESSION autocommit`, `@@autocommit`,
// `@@session.autocommit`, a back-quoted name, any case and spacing. A GLOBAL or PERSIST
// assignment leaves this session's autocommit alone; a scope word holds for the assignments after
// it until the next one, as the server reads it.
std::optional<bool> session_autocommit_after_set(CodeScanner &scanner) {
    std::optional<bool> autocommit;
    std::string scope;
    for (std::string token = scanner.next(); !token.empty(); token = scanner.next()) {
        if (is_one_of(token, scope_words)) {
            scope = token;
            token = scanner.next();
        }
        std::string variable_scope = scope;
        if (token == "@") {
            if (scanner.next() != "@") {  // a user variable
                skip_assignment(scanner);
                continue;
            }
            token = scanner.next();
            if (is_one_of(token, scope_words) && peek(scanner) && peek(scanner)->text == ".") {
                variable_scope = token;
                scanner.next();
                token = scanner.next();
            }
        }
        std::string assign = scanner.next();
        if (assign == ":") assign = scanner.next();
        if (util::sql::names(token, "AUTOCOMMIT") && assign == "=" && is_session_scope(variable_scope)) {
            if (auto value = boolean_value(scanner)) autocommit = value;
        }
        skip_assignment(scanner);
    }
    return autocommit;
}

}  // namespace

bool switches_database(std::string_view statement) { return CodeScanner(statement, Reading::MySql).next() == "USE"; }

bool has_use_statement(const std::vector<std::string> &statements) {
    return std::any_of(statements.begin(), statements.end(),
                       [](const std::string &statement) { return switches_database(statement); });
}

bool writes_data(std::string_view statement) {
    return is_one_of(CodeScanner(statement, Reading::MySql).next(), writing_words);
}

bool autocommit_left_uncommitted(const std::vector<std::string> &statements) {
    bool autocommit_off = false;
    bool dirty = false;
    for (const std::string &statement : statements) {
        CodeScanner scanner(statement, Reading::MySql);
        const std::string first = scanner.next();
        if (first == "SET") {
            if (const auto autocommit = session_autocommit_after_set(scanner)) {
                autocommit_off = !*autocommit;
                if (*autocommit) dirty = false;  // turning it on commits what was pending
            }
            continue;
        }
        if (!autocommit_off) continue;
        if (is_one_of(first, writing_words)) {
            dirty = true;
        } else if (is_one_of(first, committing_words)) {
            // A temporary table is made or dropped without a commit.
            if (scanner.next() != "TEMPORARY") dirty = false;
        } else if (first == "ROLLBACK") {
            std::string second = scanner.next();
            if (second == "WORK") second = scanner.next();
            if (second != "TO") dirty = false;  // ROLLBACK TO a savepoint keeps the rest
        }
    }
    return autocommit_off && dirty;
}

}  // namespace morvex::db::mysql_common
