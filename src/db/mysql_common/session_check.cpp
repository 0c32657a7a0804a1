// The MySQL-family session check; see session_check.hpp. Invariant: the statement names no table
// the kind lacks, and every text from the user's SQL goes in as a quoted literal.
#include "db/mysql_common/session_check.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/sql/code_tokens.hpp"

namespace morvex::db::mysql_common {
namespace {

// Variables the server sets by itself as statements run (compared in the listing's collation,
// which ignores case).
constexpr const char *moving_variables =
    "'timestamp', 'insert_id', 'last_insert_id', 'identity', 'rand_seed1', 'rand_seed2', 'warning_count', "
    "'error_count', 'in_transaction', 'last_gtid', 'gtid_seq_no', 'wsrep_gtid_seq_no', 'tidb_current_ts', "
    "'tidb_last_txn_info', 'tidb_last_query_info', 'tidb_last_ddl_info', 'tidb_last_plan_replayer_token'";

// The role is no variable, and the reset leaves it as it is (MariaDB 10.11), so it joins the sum.
// Every kind has CURRENT_ROLE(); MariaDB answers NULL without a role, the others a text.
std::string checksum_sum(std::string_view value_column, std::string_view table, std::string_view condition) {
    return fmt::format("CONCAT_WS('/', (SELECT SUM(CRC32(CONCAT(VARIABLE_NAME, '=', IFNULL({}, '')))) FROM {} "
                       "WHERE {}VARIABLE_NAME NOT IN ({})), IFNULL(CURRENT_ROLE(), ''))",
                       value_column, table, condition, moving_variables);
}

std::string literal_list(const std::vector<std::string> &texts, Backslashes backslashes) {
    std::vector<std::string> literals;
    literals.reserve(texts.size());
    for (const auto &text : texts) literals.push_back(mysql_string_literal(text, backslashes));
    return fmt::format("{}", fmt::join(literals, ", "));
}

void add_once(std::vector<std::string> &names, std::string name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// Whether the session holds what a new one lacks, as one SQL condition.
std::string holds_own_state(ServerKind kind) {
    std::vector<std::string> terms;
    if (kind == ServerKind::MariaDb) terms.emplace_back("EXISTS (SELECT 1 FROM information_schema.USER_VARIABLES)");
    if (kind == ServerKind::MySql) {
        terms.emplace_back("EXISTS (SELECT 1 FROM performance_schema.user_variables_by_thread "
                           "WHERE THREAD_ID = PS_CURRENT_THREAD_ID())");
    }
    // SET timestamp fixes NOW() for the session; SYSDATE() keeps reading the clock.
    terms.emplace_back("ABS(@@session.timestamp - UNIX_TIMESTAMP(SYSDATE(6))) > 1");
    // Last, so it runs whenever nothing else was found: the locks are freed then.
    terms.emplace_back("RELEASE_ALL_LOCKS() > 0");
    return fmt::format("{}", fmt::join(terms, " OR "));
}

std::optional<std::string> raw_text(const Rows &rows, std::size_t column) {
    const auto *value = rows.raw(0, column);
    if (value == nullptr) return std::nullopt;
    return **value;
}

bool names_something(const util::sql::CodeToken &token) {
    return token.kind == util::sql::CodeToken::Kind::Word || token.kind == util::sql::CodeToken::Kind::Name;
}

// A word as written (its token is upper-cased), a quoted name as it reads.
std::string written_name(const util::sql::CodeScanner &scanner, const util::sql::CodeToken &token) {
    if (token.kind == util::sql::CodeToken::Kind::Name) return util::sql::literal_text(token.text);
    return std::string(scanner.text().substr(token.begin, token.end - token.begin));
}

void add_qualified(std::vector<QualifiedNames> &qualified, std::string schema, std::string name) {
    auto found = std::find_if(qualified.begin(), qualified.end(),
                              [&schema](const QualifiedNames &names) { return names.schema == schema; });
    if (found == qualified.end()) found = qualified.insert(qualified.end(), {std::move(schema), {}});
    add_once(found->names, std::move(name));
}

// What `statement` runs as `reading` reads it, added to `calls`.
void add_code_calls(util::sql::CodeScanner &scanner, StoredCodeCalls &calls) {
    // The two tokens before the current one, the nearer last.
    std::optional<util::sql::CodeToken> before_previous;
    std::optional<util::sql::CodeToken> previous;
    while (auto token = scanner.next_token()) {
        if (token->kind == util::sql::CodeToken::Kind::Word && (token->text == "CALL" || token->text == "EXECUTE"))
            calls.runs_procedure = true;
        if (names_something(*token)) {
            std::string name = written_name(scanner, *token);
            if (previous && previous->text == "." && before_previous && names_something(*before_previous))
                add_qualified(calls.qualified_names, written_name(scanner, *before_previous), name);
            // Also USE INDEX (...), whose words then only cost a lookup of a schema that is not there.
            if (previous && previous->kind == util::sql::CodeToken::Kind::Word && previous->text == "USE")
                add_once(calls.schemas_used, name);
            add_once(calls.object_names, std::move(name));
        }
        if (token->text == "(" && previous && names_something(*previous)) {
            add_once(calls.called_names, previous->kind == util::sql::CodeToken::Kind::Name
                                             ? util::sql::literal_text(previous->text)
                                             : previous->text);
        }
        before_previous = std::exchange(previous, std::move(token));
    }
}

// Whether one of `names` is a view or a table with a trigger in the schema `schema` gives, the
// schema by equality: MariaDB then opens that schema's tables only, not every database's.
std::string views_or_triggers_in(std::string_view schema, const std::vector<std::string> &names,
                                 Backslashes backslashes) {
    const std::string listed = literal_list(names, backslashes);
    return fmt::format("EXISTS (SELECT 1 FROM information_schema.VIEWS WHERE TABLE_SCHEMA = {} AND TABLE_NAME IN "
                       "({})) OR EXISTS (SELECT 1 FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA = {} "
                       "AND EVENT_OBJECT_TABLE IN ({}))",
                       schema, listed, schema, listed);
}

}  // namespace

ServerKind server_kind(std::string_view version_text) {
    if (version_text.find("TiDB") != std::string_view::npos) return ServerKind::TiDb;
    if (version_text.find("MariaDB") != std::string_view::npos) return ServerKind::MariaDb;
    return ServerKind::MySql;
}

std::string session_variables_digest(ServerKind kind) {
    switch (kind) {
    case ServerKind::MariaDb:
        // Its session listing also holds every global-only variable, which another session may change.
        return checksum_sum("SESSION_VALUE", "information_schema.SYSTEM_VARIABLES", "VARIABLE_SCOPE <> 'GLOBAL' AND ");
    case ServerKind::MySql: return checksum_sum("VARIABLE_VALUE", "performance_schema.session_variables", "");
    case ServerKind::TiDb: return checksum_sum("VARIABLE_VALUE", "information_schema.SESSION_VARIABLES", "");
    }
    return {};
}

std::string session_check_statement(ServerKind kind, const StoredCodeCalls &calls, Backslashes backslashes) {
    std::vector<std::string> code;
    // TiDB has no routines and no triggers, and its views call none.
    if (kind != ServerKind::TiDb) {
        if (!calls.called_names.empty()) {
            code.push_back(fmt::format("EXISTS (SELECT 1 FROM information_schema.ROUTINES WHERE ROUTINE_NAME IN ({}))",
                                       literal_list(calls.called_names, backslashes)));
        }
        // A view's functions run on every read of it, a table's triggers on every write to it. An
        // unqualified name is one of the current database, or of one the statements were run in.
        if (!calls.object_names.empty()) {
            code.push_back(views_or_triggers_in("DATABASE()", calls.object_names, backslashes));
            for (const auto &schema : calls.schemas_used) {
                code.push_back(
                    views_or_triggers_in(mysql_string_literal(schema, backslashes), calls.object_names, backslashes));
            }
        }
        for (const auto &qualified : calls.qualified_names) {
            code.push_back(views_or_triggers_in(mysql_string_literal(qualified.schema, backslashes), qualified.names,
                                                backslashes));
        }
    }
    const std::string runs_code = code.empty() ? "0" : fmt::format("{}", fmt::join(code, " OR "));
    return fmt::format("SELECT {}, {}, {}", session_variables_digest(kind), holds_own_state(kind), runs_code);
}

StoredCodeCalls stored_code_calls(const std::vector<std::string> &statements) {
    StoredCodeCalls calls;
    // The session may read backslashes and double quotes either way (NO_BACKSLASH_ESCAPES,
    // ANSI_QUOTES, perhaps set by the statements themselves): what any reading takes for code counts.
    for (const auto &statement : statements) {
        util::sql::in_any_mysql_reading(statement, [&](util::sql::CodeScanner &scanner) {
            add_code_calls(scanner, calls);
            return false;
        });
    }
    return calls;
}

std::optional<std::string> read_session_baseline(Connection &connection) {
    auto digest = connection.query_value("SELECT " +
                                         session_variables_digest(server_kind(connection.server_version_text())));
    if (!digest) return std::nullopt;
    return std::move(*digest);
}

bool session_left_changed(Connection &connection, const std::vector<std::string> &statements,
                          const std::optional<std::string> &started_in) {
    const ServerKind kind = server_kind(connection.server_version_text());
    StoredCodeCalls calls = stored_code_calls(statements);
    if (started_in && !calls.schemas_used.empty()) add_once(calls.schemas_used, *started_in);
    auto answer = connection.query(session_check_statement(kind, calls, backslashes_of(connection.server_status())));
    if (!answer || answer->empty() || answer->columns.size() != 3) return true;
    const auto baseline = connection.session_baseline();
    if (baseline && raw_text(*answer, 0) != *baseline) return true;
    if (raw_text(*answer, 1) != "0") return true;
    if (!calls.runs_procedure && raw_text(*answer, 2) != "1") return false;
    // What it ran may have made temporary tables, which no listing shows. The reset keeps the role,
    // which the digest above already compared.
    return !connection.reset_session();
}

}  // namespace morvex::db::mysql_common
