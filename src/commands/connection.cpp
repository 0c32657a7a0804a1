// The bodies of the three connection commands over the pool manager. Invariant: failures of
// connecting and testing are answered (and logged) only after redact_passwords, except a changed
// host key's text, which carries no secret; disconnect never fails.
#include "commands/connection.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "commands/saved_connections.hpp"
#include "db/ssh_tunnel/host_keys.hpp"
#include "records/json_write.hpp"
#include "util/log.hpp"

namespace morvex::commands {

namespace {

namespace asio = boost::asio;

constexpr std::string_view log_target = "morvex_lib::commands::connection";

dispatch::Answer redacted_failure(std::string_view command, const Error &error,
                                  const records::ConnectionConfig &config) {
    // A changed host key's text holds no secret, and the interface reads its host and port back to
    // forget the old key: a password that happens to occur in it must not alter it.
    auto message = error.message.starts_with(db::host_key_mismatch_prefix) ? error.message
                                                                           : redact_passwords(error.message, config);
    util::log::warn(log_target, "{} failed: {}", command, message);
    return make_error(std::move(message));
}

asio::awaitable<dispatch::Answer> test_connection(dispatch::CommandContext context) {
    auto config = records::from_command<records::ConnectionConfig>(context.name, "config", context.payload);
    if (!config) co_return std::move(config).error();
    const auto pool = context.state.pool;
    auto probing = pool->test_connection(*config);
    auto probed = co_await std::move(probing);
    if (!probed) co_return redacted_failure("test_connection", probed.error(), *config);
    co_return records::to_json_text(*probed);
}

asio::awaitable<dispatch::Answer> connect(dispatch::CommandContext context) {
    auto config = records::from_command<records::ConnectionConfig>(context.name, "config", context.payload);
    if (!config) co_return std::move(config).error();
    // A saved connection whose credential the keyring lost is asked for, not tried without it.
    auto resolving = with_saved_credentials(std::move(config).value());
    auto resolved = co_await std::move(resolving);
    if (!resolved) co_return redacted_failure("connect", resolved.error(), {});
    const auto pool = context.state.pool;
    const records::ConnectionConfig attempt = *resolved;  // the pool takes the configuration over
    auto connecting = pool->connect(std::move(resolved).value());
    auto connected = co_await std::move(connecting);
    if (!connected) co_return redacted_failure("connect", connected.error(), attempt);
    co_return records::to_json_text(*connected);
}

asio::awaitable<dispatch::Answer> disconnect(dispatch::CommandContext context) {
    auto connection_id = records::from_command<std::string>(context.name, "connectionId", context.payload);
    if (!connection_id) co_return std::move(connection_id).error();
    const auto pool = context.state.pool;
    auto disconnecting = pool->disconnect(*connection_id);
    co_await std::move(disconnecting);
    co_return std::string("null");
}

}  // namespace

void register_connection_commands(dispatch::CommandTable &table) {
    table.insert_or_assign("test_connection", dispatch::CommandHandler(test_connection));
    table.insert_or_assign("connect", dispatch::CommandHandler(connect));
    table.insert_or_assign("disconnect", dispatch::CommandHandler(disconnect));
}

}  // namespace morvex::commands
