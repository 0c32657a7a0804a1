// Whether a script leaves state on its connection that a later user of the pooled connection would
// inherit. Invariant: a statement is judged on its code tokens under both the standard and the
// MySQL family's reading (the caller's engine is not known here), so a quote that one reading
// misplaces cannot hide code from the other; what runs later (routine bodies) never counts.
#include <algorithm>
#include <array>

#include "util/sql/checks.hpp"
#include "util/sql/code_tokens.hpp"

namespace morvex::util::sql {
namespace {

template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N> &choices) {
    return std::find(choices.begin(), choices.end(), word) != choices.end();
}

// The first `n` code tokens; "" stands for those the code lacks.
template <std::size_t N>
std::array<std::string, N> first_tokens(std::string_view code, Reading reading) {
    CodeScanner scanner(code, reading);
    std::array<std::string, N> tokens;
    for (auto &token : tokens) token = scanner.next();
    return tokens;
}

// Six tokens around one: the token before it, itself and the four after it ("" before the start
// and past the end).
using TokenWindow = std::array<std::string, 6>;

// Whether `matches` holds for the window around some code token. One pass that keeps six tokens,
// so a long statement costs no more memory than a short one.
template <class Match>
bool any_token_window(std::string_view code, Reading reading, Match &&matches) {
    CodeScanner scanner(code, reading);
    TokenWindow window;
    for (std::size_t i = 1; i < window.size(); ++i) window[i] = scanner.next();
    while (!window[1].empty()) {
        if (matches(window)) return true;
        std::rotate(window.begin(), window.begin() + 1, window.end());
        window.back() = scanner.next();
    }
    return false;
}

constexpr std::array<std::string_view, 2> temporary_words = {"TEMP", "TEMPORARY"};
constexpr std::array<std::string_view, 2> temporary_scopes = {"LOCAL", "GLOBAL"};

bool starts_session_state_keyword(const std::array<std::string, 5> &words) {
    static constexpr std::array<std::string_view, 9> first_words = {"XA",     "SET",     "LOAD",    "LOCK",   "RESET",
                                                                    "LISTEN", "PREPARE", "HANDLER", "DECLARE"};
    // MariaDB's backup locks stay with the session until it releases them.
    static constexpr std::array<std::string_view, 2> backup_locks = {"STAGE", "LOCK"};
    if (is_one_of(words[0], first_words)) return true;
    if (words[0] == "BACKUP") return is_one_of(words[1], backup_locks);
    if (words[0] != "CREATE") return false;
    // CREATE [OR REPLACE] [LOCAL | GLOBAL] TEMP | TEMPORARY ...
    const std::size_t kind = words[1] == "OR" && words[2] == "REPLACE" ? 3 : 1;
    return is_one_of(words[kind], temporary_words) ||
           (is_one_of(words[kind], temporary_scopes) && is_one_of(words[kind + 1], temporary_words));
}

// Calls whose effect outlives the statement: settings, session-level advisory and user locks (the
// transaction-level ones end with the transaction), and dblink's named connections. The name may
// be quoted, qualified, or parted from its parenthesis by blanks and comments.
bool calls_session_state_function(std::string_view code, Reading reading) {
    static constexpr std::array<std::string_view, 8> functions = {"SET_CONFIG",
                                                                  "PG_ADVISORY_LOCK",
                                                                  "PG_ADVISORY_LOCK_SHARED",
                                                                  "PG_TRY_ADVISORY_LOCK",
                                                                  "PG_TRY_ADVISORY_LOCK_SHARED",
                                                                  "GET_LOCK",
                                                                  "DBLINK_CONNECT",
                                                                  "DBLINK_CONNECT_U"};
    CodeScanner scanner(code, reading);
    std::string previous;
    for (std::string token = scanner.next(); !token.empty(); token = scanner.next()) {
        if (token == "(" && std::any_of(functions.begin(), functions.end(),
                                        [&](std::string_view name) { return names(previous, name); })) {
            return true;
        }
        previous = std::move(token);
    }
    return false;
}

// PostgreSQL's per-session schema used as a qualifier: pg_temp.t or "pg_temp".t.
bool names_temporary_schema(std::string_view schema, std::string_view after) {
    return names(schema, "PG_TEMP") && after == ".";
}

// SELECT ... INTO [LOCAL | GLOBAL] TEMP | TEMPORARY [TABLE] t, INTO [TABLE] pg_temp.t, or MySQL's
// INTO @variable. The INTO of INSERT and MERGE (in a WITH statement) names an existing table.
bool selects_into_session_storage(const TokenWindow &w) {
    if (w[1] != "INTO" || w[0] == "INSERT" || w[0] == "MERGE") return false;
    if (is_one_of(w[2], temporary_words) || w[2] == "@") return true;
    if (is_one_of(w[2], temporary_scopes) && is_one_of(w[3], temporary_words)) return true;
    return w[2] == "TABLE" ? names_temporary_schema(w[3], w[4]) : names_temporary_schema(w[2], w[3]);
}

// MySQL's @variable := value (also @'quoted name' := value).
bool assigns_user_variable(const TokenWindow &w) {
    return w[1] == "@" && ((w[2] == ":" && w[3] == "=") || (w[3] == ":" && w[4] == "="));
}

// UPDATE [ONLY] [pg_catalog.]pg_settings is SET by another name.
bool updates_settings_view(const TokenWindow &w) {
    if (w[1] != "UPDATE") return false;
    const std::size_t target = w[2] == "ONLY" ? 3 : 2;
    if (names(w[target], "PG_SETTINGS")) return true;
    return names(w[target], "PG_CATALOG") && w[target + 1] == "." && names(w[target + 2], "PG_SETTINGS");
}

// What the first words alone do not show: rows kept in session storage, objects created in the
// temporary schema, settings changed through pg_settings, and MySQL's FLUSH ... WITH READ LOCK and
// FOR EXPORT, which hold until UNLOCK TABLES. The bodies of routines, triggers and events that a
// CREATE or ALTER stores run later.
bool keeps_session_state_in_body(std::string_view code, std::string_view first, Reading reading) {
    if (first == "FLUSH") {
        return any_token_window(code, reading, [](const TokenWindow &w) {
            return (w[1] == "READ" && w[2] == "LOCK") || (w[1] == "FOR" && w[2] == "EXPORT");
        });
    }
    if (first == "CREATE") {
        return any_token_window(code, reading, [](const TokenWindow &w) { return names_temporary_schema(w[1], w[2]); });
    }
    if (first == "ALTER") return false;
    const bool selects = first == "SELECT" || first == "WITH";
    return any_token_window(code, reading, [selects](const TokenWindow &w) {
        return (selects && selects_into_session_storage(w)) || assigns_user_variable(w) || updates_settings_view(w);
    });
}

// The first word of a query, past the parentheses that may open it.
std::string first_word(std::string_view code, Reading reading) {
    CodeScanner scanner(code, reading);
    std::string token = scanner.next();
    while (token == "(") token = scanner.next();
    return token;
}

// The statement that EXPLAIN (ANALYZE runs it), DESCRIBE or MariaDB's ANALYZE stand before, past
// their options: EXPLAIN [ANALYZE] [VERBOSE] [(option, ...)] [FORMAT = x] statement. The statement
// alone when there is no such prefix.
std::string_view past_explain(std::string_view code, Reading reading) {
    static constexpr std::array<std::string_view, 5> verbs = {"EXPLAIN", "DESCRIBE", "DESC", "ANALYZE", "ANALYSE"};
    static constexpr std::array<std::string_view, 5> options = {"ANALYZE", "ANALYSE", "VERBOSE", "EXTENDED",
                                                                "PARTITIONS"};
    static constexpr std::array<std::string_view, 5> queries = {"SELECT", "WITH", "VALUES", "TABLE", "("};
    CodeScanner scanner(code, reading);
    if (!is_one_of(scanner.next(), verbs)) return code;
    for (;;) {
        const std::string_view rest = scanner.rest();
        const std::string token = scanner.next();
        if (is_one_of(token, options)) continue;
        if (token == "FORMAT") {
            CodeScanner after = scanner;
            if (after.next() == "=") {
                after.next();
                scanner = after;
                continue;
            }
        }
        if (token == "(" && !is_one_of(CodeScanner(scanner).next(), queries)) {
            for (std::size_t depth = 1; depth > 0;) {
                const std::string inner = scanner.next();
                if (inner.empty()) break;
                if (inner == "(") ++depth;
                if (inner == ")") --depth;
            }
            continue;
        }
        return rest;
    }
}

// The code a statement runs at once in a block of its own: the body of PostgreSQL's DO
// ([LANGUAGE name] body, in either order) and what follows MariaDB's [label:] BEGIN NOT ATOMIC.
std::optional<std::string> anonymous_block(std::string_view code, Reading reading) {
    CodeScanner scanner(code, reading);
    std::string first = scanner.next();
    if (CodeScanner peek = scanner; peek.next() == ":") {
        scanner = peek;
        first = scanner.next();
    }
    if (first == "BEGIN") {
        if (scanner.next() == "NOT" && scanner.next() == "ATOMIC") return std::string(scanner.rest());
        return std::nullopt;
    }
    if (first != "DO" || reading != Reading::Standard) return std::nullopt;
    for (auto token = scanner.next_token(); token; token = scanner.next_token()) {
        if (token->kind == CodeToken::Kind::Literal) return literal_text(token->text);
        if (token->text != "LANGUAGE") return std::nullopt;
        scanner.next_token();
    }
    return std::nullopt;
}

// A statement of a block past the control words that may stand before it: BEGIN, ELSE, LOOP,
// REPEAT, EXCEPTION, labels (<<name>>, name:), and IF, ELSIF, WHEN, WHILE, FOR and CASE through
// their THEN, LOOP or DO.
std::string_view past_block_words(std::string_view segment, Reading reading) {
    static constexpr std::array<std::string_view, 5> openers = {"BEGIN", "ELSE", "LOOP", "REPEAT", "EXCEPTION"};
    static constexpr std::array<std::string_view, 8> conditions = {"IF",    "ELSIF", "ELSEIF",  "WHEN",
                                                                   "WHILE", "FOR",   "FOREACH", "CASE"};
    static constexpr std::array<std::string_view, 3> condition_ends = {"THEN", "LOOP", "DO"};
    CodeScanner scanner(segment, reading);
    for (;;) {
        const std::string_view rest = scanner.rest();
        const std::string token = scanner.next();
        if (is_one_of(token, openers)) continue;
        if (is_one_of(token, conditions)) {
            for (std::string inner = scanner.next(); !inner.empty() && !is_one_of(inner, condition_ends);
                 inner = scanner.next()) {
            }
            continue;
        }
        if (token == "<") {
            std::string previous;
            for (std::string inner = scanner.next(); !inner.empty(); inner = scanner.next()) {
                if (previous == ">" && inner == ">") break;
                previous = std::move(inner);
            }
            continue;
        }
        if (CodeScanner peek = scanner; !token.empty() && peek.next() == ":" && peek.next() != "=") {
            scanner.next();
            continue;
        }
        return rest;
    }
}

bool statement_code_changes_session(std::string_view code, Reading reading, bool in_block);

// Each statement of a block counts, except its declarations (local variables, cursors and handlers
// that end with the block).
bool block_changes_session(std::string_view block, Reading reading) {
    CodeScanner scanner(block, reading);
    const std::string_view text = scanner.text();
    std::size_t start = 0;
    for (auto token = scanner.next_token();; token = scanner.next_token()) {
        if (token && token->text != ";") continue;
        const std::size_t end = token ? token->begin : text.size();
        const std::string_view statement = past_block_words(text.substr(start, end - start), reading);
        if (first_tokens<1>(statement, reading)[0] != "DECLARE" &&
            statement_code_changes_session(statement, reading, true)) {
            return true;
        }
        if (!token) return false;
        start = token->end;
    }
}

// `in_block`: the code stands inside a block already, where no further block is opened.
bool statement_code_changes_session(std::string_view code, Reading reading, bool in_block) {
    const std::string_view statement = past_explain(code, reading);
    if (!in_block) {
        if (const auto block = anonymous_block(statement, reading); block && block_changes_session(*block, reading)) {
            return true;
        }
    }
    return starts_session_state_keyword(first_tokens<5>(statement, reading)) ||
           calls_session_state_function(statement, reading) ||
           keeps_session_state_in_body(statement, first_word(statement, reading), reading);
}

bool statement_changes_session(std::string_view statement) {
    return statement_code_changes_session(statement, Reading::Standard, false) ||
           statement_code_changes_session(statement, Reading::MySql, false);
}

}  // namespace

bool changes_session_state(const std::vector<std::string> &statements) {
    return std::any_of(statements.begin(), statements.end(),
                       [](const std::string &statement) { return statement_changes_session(statement); });
}

}  // namespace morvex::util::sql
