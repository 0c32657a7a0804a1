// Tool targets, the connection arguments and environment of the vendor tools, the live log and the
// pg_restore run of a database copy; see tool_run.hpp.
#include "backup/tool_run.hpp"

#include <array>
#include <chrono>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "db/cockroachdb/driver.hpp"
#include "db/mariadb/driver.hpp"
#include "db/mysql/driver.hpp"
#include "db/mysql_common/connect_params.hpp"
#include "db/pg_common/connect_params.hpp"
#include "db/postgres/driver.hpp"
#include "db/ssh_tunnel/host_keys.hpp"
#include "db/tidb/driver.hpp"
#include "records/json_writer.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::backup {
namespace {

namespace asio = boost::asio;
using records::DbType;

// The TLS mode the driver of the configuration's kind would connect with.
db::pg_common::SslMode pg_driver_ssl_mode(const records::ConnectionConfig &config) {
    const auto &kind = config.db_type == DbType::CockroachDb ? db::cockroachdb::cockroach_kind
                                                             : db::postgres::postgres_kind;
    return db::pg_common::sslmode_for(config, kind.without_tls);
}

db::mysql_common::SslMode mysql_driver_ssl_mode(const records::ConnectionConfig &config) {
    switch (config.db_type) {
    case DbType::MariaDb: return db::mysql_common::ssl_mode_for(config, db::mariadb::mariadb_without_tls);
    case DbType::TiDb: return db::mysql_common::ssl_mode_for(config, db::tidb::tidb_without_tls);
    default: return db::mysql_common::ssl_mode_for(config, db::mysql::mysql_without_tls);
    }
}

}  // namespace

Error tunnel_failure(Error cause) {
    // The interface recognises a changed host key by its own text and offers to forget the key.
    if (cause.message.starts_with(db::host_key_mismatch_prefix)) return cause;
    return make_error(fmt::format("Failed to open SSH tunnel: {}", cause.message));
}

Task<ToolTarget> resolve_tool_target(const records::ConnectionConfig &config) {
    if (config.ssh_enabled && !util::sql::trim(config.ssh_host).empty()) {
        auto tunnel = co_await db::SshTunnel::open(config);
        if (!tunnel) co_return tunnel_failure(std::move(tunnel).error());
        const std::uint16_t port = tunnel->local_port();
        co_return ToolTarget{"127.0.0.1", port, std::move(tunnel).value()};
    }
    co_return ToolTarget{config.host, config.port, std::nullopt};
}

std::string pg_dbname_argument(std::string_view database) {
    std::string quoted = "--dbname=dbname='";
    for (const char c : database) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string tool_file_argument(std::string_view path) {
    return path.starts_with('-') ? "./" + std::string(path) : std::string(path);
}

std::vector<std::string> pg_connection_arguments(const ToolTarget &target, std::string_view user,
                                                 std::string_view database) {
    return {"-h",
            target.host,
            "-p",
            std::to_string(target.port),
            "-U",
            std::string(user),
            pg_dbname_argument(database),
            "--no-password"};
}

std::vector<EnvironmentVariable> pg_tls_environment(const records::ConnectionConfig &config) {
    const auto mode = pg_driver_ssl_mode(config);
    return {{"PGSSLMODE", std::string(db::pg_common::sslmode_text(mode))},
            {"PGSSLROOTCERT", db::pg_common::root_certificate_setting(mode)}};
}

std::vector<EnvironmentVariable> pg_tool_environment(const records::ConnectionConfig &config) {
    auto environment = pg_tls_environment(config);
    environment.insert(environment.begin(), {"PGPASSWORD", config.password});
    return environment;
}

std::vector<std::string> mysql_connection_arguments(const ToolTarget &target, const records::ConnectionConfig &config) {
    // Without --protocol a host of "localhost" would mean the local socket, perhaps another server.
    std::vector<std::string> arguments{"-h",        target.host,     "-P", std::to_string(target.port), "-u",
                                       config.user, "--protocol=TCP"};
    using db::mysql_common::SslMode;
    switch (mysql_driver_ssl_mode(config)) {
    case SslMode::Disabled: arguments.emplace_back("--skip-ssl"); break;
    // These clients have no switch that insists on TLS without checking the certificate:
    // "--ssl" uses TLS whenever the server offers it, which is all a preferring driver does.
    case SslMode::Preferred:
    case SslMode::Required: arguments.insert(arguments.end(), {"--ssl", "--skip-ssl-verify-server-cert"}); break;
    case SslMode::VerifyIdentity:
        arguments.insert(arguments.end(), {"--ssl", "--ssl-verify-server-cert",
                                           "--ssl-ca=" + db::mysql_common::root_certificate_file()});
        break;
    }
    return arguments;
}

std::vector<EnvironmentVariable> mysql_tool_environment(const records::ConnectionConfig &config) {
    if (config.password.empty()) return {};
    return {{"MYSQL_PWD", config.password}};
}

platform::BoundedOutput tool_messages(platform::BoundedOutput::LineGate gate) {
    auto telling = [after_failure = false](std::string_view line) mutable {
        after_failure = names_a_failure(line) || (after_failure && is_detail_or_hint(line));
        return after_failure;
    };
    return platform::BoundedOutput(std::move(telling), std::move(gate));
}

Error tool_start_failure(std::string_view tool, const Error &cause, bool ask_installed) {
    if (ask_installed && platform::program_not_found(cause))
        return make_error(fmt::format("Failed to run {}: {}. Is it installed?", tool, cause.message));
    return make_error(fmt::format("Failed to run {}: {}", tool, cause.message));
}

Task<platform::FinishedChild> run_tool_to_end(platform::ChildSpec spec, ToolTarget target) {
    spec.stdout_stream = platform::ChildStream::pipe;
    spec.stderr_stream = platform::ChildStream::pipe;
    auto child = platform::ChildProcess::spawn(spec, co_await asio::this_coro::executor);
    if (!child) co_return std::move(child).error();
    auto finished = co_await platform::drain_and_wait(*child, tool_messages());
    target.tunnel.reset();
    co_return finished;
}

void emit_tool_log(const runtime::EventEmitter &emit, std::string_view message) {
    if (!emit) return;
    try {
        std::string payload;
        records::append_json_string(payload, message);
        emit("dump-restore-log", payload);
    } catch (...) {
        // A log line that cannot be sent is dropped; the run goes on.
    }
}

namespace {

// The live log's share of a tool's lines: each line, up to 500 in every second. The window shows
// each event in turn on its own thread; a tool that writes faster would heap them up unshown.
class LivePace {
public:
    explicit LivePace(const runtime::EventEmitter &emit) : emit_(emit) {}

    void offer(std::string_view line) {
        const auto now = std::chrono::steady_clock::now();
        if (now - second_start_ >= std::chrono::seconds(1)) {
            second_start_ = now;
            sent_ = 0;
        }
        if (sent_ == lines_per_second) {
            ++held_back_;
            return;
        }
        report_held_back();
        emit_tool_log(emit_, line);
        ++sent_;
    }

    void report_held_back() {
        if (held_back_ == 0) return;
        emit_tool_log(emit_, fmt::format("[… {} lines not shown …]", std::exchange(held_back_, 0)));
    }

private:
    static constexpr std::size_t lines_per_second = 500;
    const runtime::EventEmitter &emit_;
    std::chrono::steady_clock::time_point second_start_;
    std::size_t sent_ = 0;
    std::uint64_t held_back_ = 0;
};

}  // namespace

asio::awaitable<std::vector<std::string>> pump_tool_log(const runtime::EventEmitter &emit,
                                                        platform::ChildProcess &child) {
    auto pipe = child.take_stderr();
    if (!pipe) co_return std::vector<std::string>{};
    LivePace pace(emit);
    auto kept = tool_messages([&pace](std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (records::scan_text(line) == records::TextShape::invalid_utf8) return false;
        pace.offer(line);
        return true;
    });
    std::array<char, std::size_t{8} * 1024> buffer{};
    for (;;) {
        auto [error, count] = co_await pipe->async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        // After an invalid line the stream is still read to its end: a closed pipe would kill the
        // tool with SIGPIPE half-way through its work.
        kept.append(std::string_view(buffer.data(), count));
        if (error) break;
    }
    kept.finish();
    pace.report_held_back();
    co_return kept.lines();
}

Task<ToolRunOutput> run_pg_restore(PgRestoreRun run) {
    platform::ChildSpec spec;
    spec.program = "pg_restore";
    spec.arguments = pg_connection_arguments(ToolTarget{run.host, run.port, std::nullopt}, run.user, run.database);
    spec.arguments.insert(spec.arguments.end(), {"--clean", "--if-exists"});
    if (run.single_transaction) spec.arguments.emplace_back("--single-transaction");
    // "--" keeps an archive path that begins with "-" from being read as an option.
    spec.arguments.insert(spec.arguments.end(), {"--verbose", "--", run.archive_path});
    spec.environment = std::move(run.tls_environment);
    spec.environment.insert(spec.environment.begin(), {"PGPASSWORD", run.password});
    spec.stderr_stream = platform::ChildStream::pipe;

    auto child = platform::ChildProcess::spawn(spec, co_await asio::this_coro::executor);
    if (!child) co_return tool_start_failure("pg_restore", child.error(), false);
    ToolRunOutput output;
    output.stderr_lines = co_await pump_tool_log(run.emit, *child);
    auto exit = co_await child->wait();
    if (!exit) co_return make_error(fmt::format("pg_restore process error: {}", exit.message()));
    output.exit_code = exit->code;
    co_return output;
}

}  // namespace morvex::backup
