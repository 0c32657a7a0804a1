// MssqlDriver's two checks of a query before it runs, each a run of exchanges on the shared client
// under one hold of its lock: the estimated plan read between SET SHOWPLAN_XML ON and OFF, and the
// syntax check of each batch of the script between SET PARSEONLY ON and OFF, each sent as a batch of
// its own. Invariant: the lock is never released over a client that may still be in either mode;
// when turning the mode off fails, the client is dropped.
#include <chrono>
#include <utility>

#include "db/mssql/batch.hpp"
#include "db/mssql/driver.hpp"
#include "db/mssql/explain.hpp"
#include "db/mssql/script_run.hpp"
#include "util/query_result.hpp"
#include "util/sql/checks.hpp"
#include "util/sql/sql_server_batches.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {
namespace {

using Verdict = std::optional<records::ValidationError>;

Verdict invalid(std::string message) { return records::ValidationError{std::move(message), std::nullopt}; }

// The plan rows of `sql` in `database`, SHOWPLAN_XML turned on first; the first failure ends it.
boost::asio::awaitable<ClientResult<MssqlRowSet>> showplan_rows(MssqlClient &client, std::string database,
                                                                std::string sql) {
    auto switched = co_await mssql_use_database(client, std::move(database));
    if (!switched) co_return std::move(switched).error();
    auto plan_mode = co_await mssql_run_batch(client, std::string(showplan_xml_on));
    if (!plan_mode) co_return std::move(plan_mode).error();
    co_return co_await mssql_query_rows(client, std::move(sql));
}

// Each text of the script, parsed only; the first failure ends it.
boost::asio::awaitable<ClientResult<void>> parsed_batches(MssqlClient &client,
                                                          const std::vector<util::sql::SqlServerBatchGroup> &script) {
    auto parse_mode = co_await mssql_run_batch(client, std::string(parse_only_on));
    if (!parse_mode) co_return parse_mode;
    // A batch that GO repeats parses the same each time: it is checked once.
    for (const auto &group : script) {
        for (const auto &text : group.texts) {
            auto parsed = co_await mssql_run_batch(client, text);
            if (!parsed) co_return parsed;
        }
    }
    co_return ClientResult<void>{};
}

// The outcome of a check made under a mode that `mode_off` ends. The mode is turned off after any
// outcome (it may have been turned on before a failure); a failure to turn it off is the outcome
// when all else went well.
template <class Checked>
boost::asio::awaitable<ClientResult<Checked>> ended_mode(const MssqlDriver::LockedClient &locked,
                                                         std::string_view mode_off, ClientResult<Checked> checked) {
    auto mode_ended = co_await mssql_run_batch(locked.client(), std::string(mode_off));
    if (!mode_ended) {
        // Whatever its kind: a client that may still only check must not serve the next operation.
        locked.drop();
        if (checked) co_return std::move(mode_ended).error();
    } else if (!checked) {
        locked.drop_if_broken(checked.error());
    }
    co_return checked;
}

// A text that sets PARSEONLY, NOEXEC or FMTONLY (or any session state) may leave it with the session
// (it ran as a plain batch, or was parsed, and some settings take effect while a batch is parsed): a
// client left skipping statements would report later saves as done, so it serves no one else.
void drop_if_session_changed(const MssqlDriver::LockedClient &locked, std::string_view sql) {
    if (util::sql::sql_server_changes_session_state(sql) && locked.slot().client) locked.drop();
}

}  // namespace

Task<records::ExplainResult> MssqlDriver::explain_query(const std::string &database, const std::string &sql) {
    const auto start = std::chrono::steady_clock::now();
    if (auto refusal = plan_setting_refusal(sql)) co_return showplan_failure(sql, *refusal, util::elapsed_ms(start));
    auto locked = co_await lock_client();
    if (!locked) co_return std::move(locked).error();
    auto rows = co_await showplan_rows(locked->client(), database, sql);
    auto plan = co_await ended_mode(*locked, showplan_xml_off, std::move(rows));
    drop_if_session_changed(*locked, sql);
    const auto elapsed = util::elapsed_ms(start);
    if (!plan) co_return showplan_failure(sql, plan.message(), elapsed);
    co_return showplan_result(plan.value(), elapsed);
}

Task<std::optional<records::ValidationError>> MssqlDriver::validate_query(const std::string &database,
                                                                          const std::string &sql) {
    const auto script = util::sql::split_sql_server_script(sql);
    if (holds_no_statement(script)) co_return invalid("Empty query");
    if (auto refusal = plan_setting_refusal(sql)) co_return invalid(std::move(*refusal));
    auto locked = co_await lock_client_in(database);
    if (!locked) co_return std::move(locked).error();
    auto parsed = co_await parsed_batches(locked->client(), script);
    auto checked = co_await ended_mode(*locked, parse_only_off, std::move(parsed));
    drop_if_session_changed(*locked, sql);
    if (checked) co_return Verdict{};
    co_return invalid(checked.message());
}

}  // namespace morvex::db::mssql
