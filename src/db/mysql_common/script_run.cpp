// A MySQL-family query console run; see script_run.hpp.
// Invariant: the autocommit scan only ever reads the script's own SET of the session's autocommit;
// whatever it cannot read is left to the server's transaction status after the run, and a session
// the run cannot put back as it found it (default database, transaction) is closed, not pooled.
#include "db/mysql_common/script_run.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "db/client_errors.hpp"
#include "db/mysql_common/execute.hpp"
#include "db/mysql_common/literals.hpp"
#include "db/mysql_common/session_check.hpp"
#include "db/mysql_common/session_stop.hpp"
#include "db/mysql_common/xa.hpp"
#include "db/script_runner.hpp"
#include "util/ascii.hpp"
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
// Statements after which the server has committed what was pending: DDL, account and table
// maintenance statements and LOCK TABLES commit implicitly (UNLOCK TABLES only when tables were
// locked, so it is not one). BEGIN and START TRANSACTION commit too; the transaction they open is
// the transaction check's business.
constexpr std::array<std::string_view, 16> committing_words = {
    "COMMIT", "ALTER", "CREATE", "DROP",  "RENAME",   "TRUNCATE", "BEGIN", "START",
    "LOCK",   "GRANT", "REVOKE", "FLUSH", "OPTIMIZE", "REPAIR",   "CHECK", "ANALYZE TABLE"};
constexpr std::array<std::string_view, 4> analyzed_tables_words = {"TABLE", "TABLES", "NO_WRITE_TO_BINLOG", "LOCAL"};
constexpr std::array<std::string_view, 5> scope_words = {"GLOBAL", "SESSION", "LOCAL", "PERSIST", "PERSIST_ONLY"};

// The first word of the statement the server runs. MariaDB's ANALYZE [FORMAT=JSON] DELETE (UPDATE,
// ...) runs the statement after it; its ANALYZE TABLE is a maintenance statement, which commits.
std::string first_statement_word(CodeScanner &scanner) {
    std::string first = scanner.next();
    if (first != "ANALYZE") return first;
    std::string next = scanner.next();
    if (next == "FORMAT") {
        scanner.next();  // =
        scanner.next();  // the format's name
        next = scanner.next();
    }
    return is_one_of(next, analyzed_tables_words) ? "ANALYZE TABLE" : next;
}

// Whether the statement whose first word was just read commits or rolls back what was pending.
bool ends_transaction(std::string_view first, CodeScanner &scanner) {
    // A temporary table is made or dropped without a commit.
    if (is_one_of(first, committing_words)) return scanner.next() != "TEMPORARY";
    if (first != "ROLLBACK") return false;
    std::string second = scanner.next();
    if (second == "WORK") second = scanner.next();
    return second != "TO";  // ROLLBACK TO a savepoint keeps the rest
}

bool ends_a_transaction(const std::string &statement) {
    CodeScanner scanner(statement, Reading::MySql);
    const std::string first = first_statement_word(scanner);
    return ends_transaction(first, scanner);
}

// Statements that commit nothing of their own, by the first word the server reads: a routine they
// call stops writing at a kill too.
constexpr std::array<std::string_view, 5> only_reading_words = {"SELECT", "DO", "SHOW", "VALUES", "TABLE"};

bool only_reads(const std::string &statement) {
    CodeScanner scanner(statement, Reading::MySql);
    return is_one_of(scanner.next(), only_reading_words);
}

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
    const std::string word = util::ascii_upper(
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

// The server's id of the session: the first column of the first row, an unsigned integer (a signed
// column is taken when its value is not negative).
Result<std::uint64_t> connection_id_of(const Rows &rows) {
    if (rows.empty()) return communication_error("the server answered SELECT CONNECTION_ID() without a row");
    if (const auto id = rows.unsigned_integer(0, 0)) return *id;
    if (const auto id = rows.integer(0, 0); id && *id >= 0) return static_cast<std::uint64_t>(*id);
    return communication_error("the server's connection id is not an unsigned integer");
}

// Whether the server has anything to run in the statement: a piece of only comments (a script's
// trailing comment, say) it would answer with nothing, hiding the result before it.
bool has_code(const std::string &statement) { return CodeScanner(statement, Reading::MySql).next_token().has_value(); }

boost::asio::awaitable<Result<void>> use_database(Session &session, const std::string &name) {
    auto use = [sql = "USE " + quote_mysql_ident(name)](Connection &connection) { return connection.execute(sql); };
    auto switching = session.run(std::move(use));
    co_return co_await std::move(switching);
}

boost::asio::awaitable<Result<Rows>> query_plain(Session &session, const char *sql) {
    auto query = [sql](Connection &connection) { return connection.query(sql); };
    auto querying = session.run(std::move(query));
    co_return co_await std::move(querying);
}

class ScriptRun : public NoExtraSteps<Session> {
public:
    using PoolFamily = mysql_common::PoolFamily;
    static constexpr util::sql::SqlDialect dialect = util::sql::SqlDialect::MySql;
    static constexpr bool empty_script_succeeds = false;
    static constexpr bool closes_after_cancel = true;

    ScriptRun(Pool pool, std::string database, bool cancellable)
        : pool_(std::move(pool)), database_(std::move(database)), cancellable_(cancellable) {}

    // A script of only comments is empty: no session is taken for it.
    Result<void> refuse(const Statements &statements) const {
        if (std::none_of(statements.begin(), statements.end(), has_code)) return make_error(query_is_empty_message);
        return runtime::ok();
    }

    boost::asio::awaitable<Result<void>> read_session_id(Session &session) {
        if (!cancellable_) co_return runtime::ok();
        auto rows = co_await query_plain(session, connection_id_query);
        if (!rows) co_return std::move(rows).error();
        auto id = connection_id_of(*rows);
        if (!id) co_return std::move(id).error();
        server_connection_id_ = *id;
        co_return runtime::ok();
    }

    // Notes the default database before the script can change it, and switches to the requested
    // one (a blank text requests none; the text itself is what is compared and quoted).
    boost::asio::awaitable<Result<void>> prepare(Session &session, const Statements &statements) {
        script_uses_ = has_use_statement(statements);
        script_writes_ = writes_since_last_commit(statements);
        script_ends_a_transaction_ = std::any_of(statements.begin(), statements.end(), ends_a_transaction);
        if (const auto branch = std::find_if(statements.rbegin(), statements.rend(), starts_xa_branch);
            branch != statements.rend()) {
            xa_start_ = *branch;
        }
        const bool requested = !util::sql::trim(database_).empty();
        if (!script_uses_ && !requested) co_return runtime::ok();
        auto current = co_await query_plain(session, current_database_query);
        if (!current) co_return std::move(current).error();
        if (current->empty()) co_return communication_error("the server answered SELECT DATABASE() without a row");
        previous_database_ = current->text(0, 0);  // none: no default database, or unreadable
        if (!requested || previous_database_ == database_) co_return runtime::ok();
        auto switched = co_await use_database(session, database_);
        if (!switched) co_return std::move(switched).error();
        database_switched_ = true;
        co_return runtime::ok();
    }

    boost::asio::awaitable<Result<records::QueryResult>> execute(Session &session, const Statements &statements,
                                                                 runtime::CancellationToken token,
                                                                 std::chrono::steady_clock::time_point start) {
        Statements code;
        std::copy_if(statements.begin(), statements.end(), std::back_inserter(code), has_code);
        auto executing = execute_statement(start, session, code, std::move(token), &rows_affected_);
        auto result = co_await std::move(executing);
        // The server may end a killed statement without an error (MariaDB answers a killed DO SLEEP
        // with OK); before the last statement, the executor's token check then stops the script. A
        // last statement that only reads has committed nothing, so it is cancelled whatever the
        // server answered; one that may write keeps its answer: what it did is committed, or
        // rolled back and said so.
        if (result && kill_sent_ && only_reads(code.back())) co_return query_cancelled();
        co_return result;
    }

    // From sessions of their own: the pool's may all be busy.
    boost::asio::awaitable<void> cancel_running_statement() {
        if (!server_connection_id_) return NoExtraSteps::cancel_running_statement();
        kill_sent_ = true;
        return kill_query(pool_.family().params, *server_connection_id_);
    }

    boost::asio::awaitable<bool> end_running_statement() {
        if (!server_connection_id_) return NoExtraSteps::end_running_statement();
        return kill_connection(pool_.family().params, *server_connection_id_);
    }

    bool left_uncommitted(const Statements &statements) const { return autocommit_left_uncommitted(statements); }

    // What the text shows, or what the session check finds (a routine's variables, locks, ...).
    boost::asio::awaitable<bool> changes_session(Session &session, const Statements &statements) const {
        if (util::sql::changes_session_state(statements) || session.broken()) co_return true;
        const std::optional<std::string> started_in = database_switched_ ? database_ : previous_database_;
        auto check = [&statements, &started_in](Connection &connection) {
            return session_left_changed(connection, statements, started_in);
        };
        auto checked = co_await session.run(std::move(check));
        co_return !checked || *checked;
    }

    boost::asio::awaitable<Result<void>> rollback(Session &session) {
        // Without an open transaction the server does nothing, so a ROLLBACK too many is harmless.
        auto roll_back = [](Connection &connection) { return connection.execute("ROLLBACK"); };
        auto rolling_back = session.run(std::move(roll_back));
        auto rolled_back = co_await std::move(rolling_back);
        if (rolled_back || !is_xa_branch_refusal(rolled_back.error())) co_return rolled_back;
        // The session holds an XA branch, which ROLLBACK does not end.
        xa_branch_found_ = true;
        auto end_branch = [start = xa_start_, refusal = rolled_back.error()](Connection &connection) {
            return end_xa_branch(connection, start, refusal);
        };
        auto ending = session.run(std::move(end_branch));
        auto ended = co_await std::move(ending);
        if (!ended) co_return std::move(ended).error();
        left_behind_ = std::move(ended->left_behind);
        co_return std::move(ended->ended);
    }

    // The server's word on a transaction still open. MariaDB keeps one open after a mere SELECT
    // while autocommit is off (also when that is the server's own default): where the run wrote
    // nothing since its last commit, it is rolled back here without a word, so a read-only script
    // keeps its answer. Affected rows stand in for writes the text does not show, but they count
    // the whole run, so they only decide for a script that never ends a transaction.
    boost::asio::awaitable<bool> in_transaction(Session &session) {
        if (!session.in_transaction()) co_return false;
        if (script_writes_ || (rows_affected_ > 0 && !script_ends_a_transaction_)) co_return true;
        auto rolled_back = co_await rollback(session);
        quiet_rollback_failed_ = !rolled_back;
        // An XA branch was begun by the script itself, so ending it is news.
        co_return xa_branch_found_;
    }

    std::optional<std::string> left_behind() const { return left_behind_; }

    // Back to the default database the session had; closed where that is unknown.
    boost::asio::awaitable<bool> restore(Session &session) {
        if (quiet_rollback_failed_) co_return false;
        if (!database_switched_ && !script_uses_) co_return true;
        if (!previous_database_) co_return false;
        auto restored = co_await use_database(session, *previous_database_);
        co_return restored.ok();
    }

private:
    Pool pool_;
    std::string database_;
    bool cancellable_;
    std::optional<std::uint64_t> server_connection_id_;
    bool script_uses_ = false;
    bool script_writes_ = false;  // since the script's last COMMIT, ROLLBACK or implicit commit
    bool script_ends_a_transaction_ = false;
    bool database_switched_ = false;
    std::optional<std::string> previous_database_;
    std::uint64_t rows_affected_ = 0;  // by every statement of the run
    bool kill_sent_ = false;           // while the statements ran
    bool quiet_rollback_failed_ = false;
    std::optional<std::string> xa_start_;  // the script's last XA START
    bool xa_branch_found_ = false;
    std::optional<std::string> left_behind_;
};
static_assert(ScriptFamily<ScriptRun>);

}  // namespace

boost::asio::awaitable<Result<records::QueryResult>> execute_script(Pool pool, std::string database, std::string sql,
                                                                    runtime::CancellationToken token,
                                                                    bool cancellable) {
    ScriptRun run(pool, std::move(database), cancellable);
    return run_script_cancellable(std::move(run), std::move(pool), std::move(sql), std::move(token));
}

boost::asio::awaitable<Result<records::QueryResult>> execute_query(Pool pool, std::string database, std::string sql) {
    // Nothing else holds this token: the run is never cancelled and reads no id.
    return execute_script(std::move(pool), std::move(database), std::move(sql), runtime::CancellationToken{}, false);
}

bool switches_database(std::string_view statement) { return CodeScanner(statement, Reading::MySql).next() == "USE"; }

bool has_use_statement(const std::vector<std::string> &statements) {
    return std::any_of(statements.begin(), statements.end(),
                       [](const std::string &statement) { return switches_database(statement); });
}

bool writes_since_last_commit(const std::vector<std::string> &statements) {
    bool writes = false;
    for (const std::string &statement : statements) {
        CodeScanner scanner(statement, Reading::MySql);
        const std::string first = first_statement_word(scanner);
        if (is_one_of(first, writing_words)) writes = true;
        else if (ends_transaction(first, scanner)) writes = false;
    }
    return writes;
}

bool autocommit_left_uncommitted(const std::vector<std::string> &statements) {
    bool autocommit_off = false;
    bool dirty = false;
    for (const std::string &statement : statements) {
        CodeScanner scanner(statement, Reading::MySql);
        const std::string first = first_statement_word(scanner);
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
        } else if (ends_transaction(first, scanner)) {
            dirty = false;
        }
    }
    return autocommit_off && dirty;
}

}  // namespace morvex::db::mysql_common
