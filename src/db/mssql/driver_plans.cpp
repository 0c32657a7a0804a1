// MssqlDriver's two checks of a query before it runs, each one exchange on the shared client under
// its lock: the estimated plan read between SET SHOWPLAN_XML ON and OFF, and the syntax check of the
// text inside a PARSEONLY batch that goes as sp_executesql's statement, so no setting of it can
// outlive the call. Invariant: the lock is never released over a client that may still be in plan
// mode; when turning SHOWPLAN_XML off fails, the client is dropped.
#include <chrono>
#include <utility>

#include "db/mssql/batch.hpp"
#include "db/mssql/driver.hpp"
#include "db/mssql/plans.hpp"
#include "util/sql/checks.hpp"
#include "util/sql/text_model.hpp"
#include "util/values.hpp"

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

// The plan rows, or the first failure; SHOWPLAN_XML is turned off after either (the switch may have
// been made before a failure), and its failure is the outcome when all else went well.
boost::asio::awaitable<ClientResult<MssqlRowSet>> explain_on(const MssqlDriver::LockedClient &locked,
                                                            std::string database, std::string sql) {
    auto plan = co_await showplan_rows(locked.client(), std::move(database), std::move(sql));
    auto plan_mode_ended = co_await mssql_run_batch(locked.client(), std::string(showplan_xml_off));
    if (!plan_mode_ended) {
        // Whatever its kind: a client that may still only show plans must not serve the next operation.
        locked.drop();
        if (plan) co_return std::move(plan_mode_ended).error();
    } else if (!plan) {
        locked.drop_if_broken(plan.error());
    }
    co_return plan;
}

}  // namespace

Task<records::ExplainResult> MssqlDriver::explain_query(const std::string &database, const std::string &sql) {
    const auto start = std::chrono::steady_clock::now();
    if (auto refusal = plan_setting_refusal(sql)) co_return showplan_failure(sql, *refusal, util::elapsed_ms(start));
    auto locked = co_await lock_client();
    if (!locked) co_return std::move(locked).error();
    auto plan = co_await explain_on(*locked, database, sql);
    // A text that sets PARSEONLY, NOEXEC or FMTONLY (or any session state) ran as a plain batch: a
    // client left skipping statements would report later saves as done, so it serves no one else.
    if (util::sql::sql_server_changes_session_state(sql) && locked->slot().client) locked->drop();
    const auto elapsed = util::elapsed_ms(start);
    if (!plan) co_return showplan_failure(sql, plan.message(), elapsed);
    co_return showplan_result(plan.value(), elapsed);
}

Task<std::optional<records::ValidationError>> MssqlDriver::validate_query(const std::string &database,
                                                                          const std::string &sql) {
    if (util::sql::trim(sql).empty()) co_return invalid("Empty query");
    if (auto refusal = plan_setting_refusal(sql)) co_return invalid(std::move(*refusal));
    auto locked = co_await lock_client_in(database);
    if (!locked) co_return std::move(locked).error();
    auto checked = co_await locked->client().run_executesql(parse_only_batch(sql));
    if (checked) co_return Verdict{};
    locked->drop_if_broken(checked.error());
    co_return invalid(checked.message());
}

}  // namespace morvex::db::mssql
