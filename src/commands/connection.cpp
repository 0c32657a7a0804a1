// The bodies of the three connection commands over the pool manager. Invariant: failures of
// connecting and testing are answered (and logged) only after redact_passwords; disconnect never fails.
#include "commands/connection.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "records/json_write.hpp"
#include "util/log.hpp"

namespace morvex::commands {

namespace {

namespace asio = boost::asio;

constexpr std::string_view log_target = "morvex_lib::commands::connection";
constexpr std::string_view hidden = "****";

// Unicode scalar values of valid UTF-8: every byte that does not continue a sequence.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (const unsigned char byte : text)
        if ((byte & 0xC0) != 0x80) ++count;
    return count;
}

// The form the drivers give a password inside a connection URL.
std::string percent_encoded(std::string_view text) {
    std::string out;
    for (const unsigned char byte : text) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) out.push_back(static_cast<char>(byte));
        else out += fmt::format("%{:02X}", byte);
    }
    return out;
}

void replace_all(std::string &text, std::string_view needle) {
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
        out.append(text, from, at - from);
        out += hidden;
        from = at + needle.size();
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

void hide(std::string &message, std::string_view password) {
    // Short passwords would blank out ordinary words of the message.
    if (scalar_count(password) < 3) return;
    replace_all(message, password);
    const auto encoded = percent_encoded(password);
    if (encoded != password) replace_all(message, encoded);
}

app::Answer redacted_failure(std::string_view command, const Error &error, const records::ConnectionConfig &config) {
    auto message = redact_passwords(error.message, config);
    util::log::warn(log_target, "{} failed: {}", command, message);
    return make_error(std::move(message));
}

asio::awaitable<app::Answer> test_connection(app::CommandContext context) {
    auto config = records::from_command<records::ConnectionConfig>(context.name, "config", context.payload);
    if (!config) co_return std::move(config).error();
    const auto pool = context.state.pool;
    auto probing = pool->test_connection(*config);
    auto probed = co_await std::move(probing);
    if (!probed) co_return redacted_failure("test_connection", probed.error(), *config);
    co_return records::to_json_text(*probed);
}

asio::awaitable<app::Answer> connect(app::CommandContext context) {
    auto config = records::from_command<records::ConnectionConfig>(context.name, "config", context.payload);
    if (!config) co_return std::move(config).error();
    const auto pool = context.state.pool;
    const records::ConnectionConfig attempt = *config;  // the pool takes the configuration over
    auto connecting = pool->connect(std::move(config).value());
    auto connected = co_await std::move(connecting);
    if (!connected) co_return redacted_failure("connect", connected.error(), attempt);
    co_return records::to_json_text(*connected);
}

asio::awaitable<app::Answer> disconnect(app::CommandContext context) {
    auto connection_id = records::from_command<std::string>(context.name, "connectionId", context.payload);
    if (!connection_id) co_return std::move(connection_id).error();
    const auto pool = context.state.pool;
    auto disconnecting = pool->disconnect(*connection_id);
    co_await std::move(disconnecting);
    co_return std::string("null");
}

}  // namespace

std::string redact_passwords(std::string_view message, const records::ConnectionConfig &config) {
    std::string text(message);
    hide(text, config.password);
    hide(text, config.ssh_password);
    return text;
}

void register_connection_commands(app::CommandTable &table) {
    table.insert_or_assign("test_connection", app::CommandHandler(test_connection));
    table.insert_or_assign("connect", app::CommandHandler(connect));
    table.insert_or_assign("disconnect", app::CommandHandler(disconnect));
}

}  // namespace morvex::commands
