#include "db/mssql/connect.hpp"

#include <utility>

#include <fmt/format.h>

#include "db/mssql/batch.hpp"
#include "db/mssql/tds_connection.hpp"
#include "util/sql/quoting.hpp"

namespace morvex::db::mssql {
namespace {

// The probe's first row, when it has an id and a login time; every other reply gives none.
std::optional<SessionIdentity> identity_from(const BatchReply &reply) {
    if (!reply.first || reply.first->rows.empty()) return std::nullopt;
    const auto &row = reply.first->rows.front();
    if (row.size() < 2) return std::nullopt;
    const auto *spid = std::get_if<MssqlSmallInt>(&row[0]);
    if (spid == nullptr) return std::nullopt;
    const auto *login_time = std::get_if<MssqlString>(&row[1]);
    if (login_time == nullptr) return std::nullopt;
    return SessionIdentity{spid->value, login_time->utf8};
}

// A logged-in connection with the session settings on.
boost::asio::awaitable<Result<ClientHandle>> open_with_settings(const ClientConfig &config) {
    auto opened = co_await TdsConnection::open(config);
    if (!opened) co_return std::move(opened).error();
    ClientHandle client = std::move(opened).value();
    auto settings = co_await mssql_run_batch(*client, std::string(session_settings));
    if (!settings) co_return make_error(fmt::format("SQL Server login failed: {}", settings.message()));
    co_return std::move(client);
}

}  // namespace

boost::asio::awaitable<Result<OpenedClient>> connect_client(const ClientConfig &config) {
    auto opened = co_await open_with_settings(config);
    if (!opened) co_return std::move(opened).error();
    ClientHandle client = std::move(opened).value();
    auto probe = co_await client->run_batch(std::string(session_probe), KeptResults::first);
    if (probe || !mssql_connection_broken(probe.error())) {
        auto session = probe ? identity_from(probe.value()) : std::nullopt;
        co_return OpenedClient{std::move(client), std::move(session)};
    }
    // The probe left its connection closed (the server fell silent, say), and a reply to it may
    // still be on the way: a stream out of step. The session goes without an identity on a
    // connection made again, this time without the probe.
    client.reset();
    auto again = co_await open_with_settings(config);
    if (!again) co_return std::move(again).error();
    co_return OpenedClient{std::move(again).value(), std::nullopt};
}

std::string kill_session_batch(const SessionIdentity &target) {
    return fmt::format("IF EXISTS (SELECT 1 FROM sys.dm_exec_sessions WHERE session_id = {0} AND "
                       "CONVERT(varchar(33), login_time, 126) = {1}) EXEC('KILL {0}')",
                       target.spid, util::sql::enclose_doubling(target.login_time, "'", '\''));
}

boost::asio::awaitable<Result<SessionKill>> kill_session(ClientConfig config, std::optional<SessionIdentity> target,
                                                         ClientConnector connect) {
    auto opened = co_await connect(config);
    if (!opened) co_return std::move(opened).error();
    SessionKill kill{std::move(opened).value(), std::nullopt};
    if (!target) co_return kill;
    // The batch runs whether or not the session is still there to end: either way it is gone.
    auto killed = co_await mssql_run_batch(*kill.replacement.client, kill_session_batch(*target));
    if (!killed) kill.refused = std::move(killed).error();
    co_return kill;
}

}  // namespace morvex::db::mssql
