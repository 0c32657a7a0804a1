// restore_database and its three branches; see restore.hpp. Invariant: a tool's target (and so its
// tunnel) is released as soon as the tool has exited, before its outcome is judged, and the
// staged SQLite copy is deleted once it has been written into the database or has failed to be.
#include "backup/restore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <tuple>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "backup/backup.hpp"
#include "backup/script_restrict_filter.hpp"
#include "backup/sqlite_restore.hpp"
#include "backup/tool_run.hpp"
#include "platform/random_bytes.hpp"
#include "records/json_writer.hpp"
#include "runtime/spawn_blocking.hpp"
#include "util/home_directory.hpp"
#include "util/owned_fd.hpp"
#include "util/read_fully.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::backup {

namespace {

namespace asio = boost::asio;
using platform::ChildProcess;
using platform::ChildSpec;
using platform::ChildStream;
using platform::Pipe;

constexpr std::string_view restore_completed = "Restore completed";

std::string system_error_text(int error_number) {
    return std::error_code(error_number, std::system_category()).message();
}

// A blocking step's own result, kept apart from the pool's report that the step did not end normally.
template <class T>
struct BlockingStep {
    Result<T> result;
};

// A task's result in a form a parallel group can hold before the task has ended.
template <class T>
asio::awaitable<std::optional<Result<T>>> optional_of(asio::awaitable<Result<T>> task) {
    co_return co_await std::move(task);
}

// How a tool ended, as the restore's messages write it when the tool left no error output.
std::string exit_status_text(const platform::ChildExit &exit) {
    if (!exit.code) return fmt::format("signal: {}", exit.signal);
    const auto code = static_cast<std::uint32_t>(*exit.code);
    if ((code & 0x80000000u) != 0) return fmt::format("exit code: {:#x}", code);
    return fmt::format("exit code: {}", *exit.code);
}

// Opens the dump for feeding, on the pool for blocking work; fails with "Failed to open {}: {}".
// `check`, when given, reads the opened file first and may refuse it; the feeding starts at its start.
Task<Pipe> open_dump(const std::string &path, std::function<Result<void>(int fd)> check = {}) {
    const auto executor = co_await asio::this_coro::executor;
    auto open = [path, executor, check = std::move(check)]() -> BlockingStep<Pipe> {
        util::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return {make_error(fmt::format("Failed to open {}: {}", path, system_error_text(errno)))};
        if (check) {
            if (auto checked = check(fd.get()); !checked) return {std::move(checked).error()};
            if (::lseek(fd.get(), 0, SEEK_SET) != 0)
                return {make_error(fmt::format("Failed to open {}: {}", path, system_error_text(errno)))};
        }
        return {Pipe(executor, fd.release())};
    };
    auto opening = runtime::spawn_blocking(std::move(open));
    auto opened = co_await std::move(opening);
    if (!opened) co_return make_error(fmt::format("Failed to open {}: background task failed", path));
    co_return std::move(opened->result);
}

// Whether the installed tool's help, asked with `arguments`, mentions `word`; fails with the system's
// text when the tool cannot be started. An unknown option next to "--version" is ignored by some
// tools, so only their help tells what they know.
Task<bool> help_mentions(std::string program, std::vector<std::string> arguments, std::string_view word) {
    const ChildSpec spec{std::move(program),   std::move(arguments), {},
                         ChildStream::inherit, ChildStream::pipe,    ChildStream::inherit};
    auto child = ChildProcess::spawn(spec, co_await asio::this_coro::executor);
    if (!child) co_return std::move(child).error();
    auto output = child->take_stdout();
    std::string help;
    if (output) help = co_await platform::read_to_end(*output);
    auto waiting = child->wait();
    co_await std::move(waiting);
    co_return help.find(word) != std::string::npos;
}

// Refuses a script that holds a backslash anywhere, for a psql without restricted mode: it would run
// any backslash command of the script as its own.
Result<void> refuse_backslashes(int fd, const std::string &path) {
    std::array<char, 8192> buffer{};
    for (;;) {
        const auto got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return make_error(fmt::format("Failed to open {}: {}", path, system_error_text(errno)));
        if (got == 0) return runtime::ok();
        if (std::string_view(buffer.data(), static_cast<std::size_t>(got)).find('\\') != std::string_view::npos)
            return make_error(fmt::format(
                "{} holds backslashes, which this psql would run as its own commands: it has no restricted mode "
                "(psql 15.14 and later have). Nothing was restored.",
                path));
    }
}

// The key of restricted mode: known to this run alone, so no script can leave the mode.
Result<std::string> restrict_key() {
    std::array<unsigned char, 32> bytes{};
    if (auto filled = platform::fill_random(bytes); !filled) return std::move(filled).error();
    return platform::lower_hex(bytes);
}

// Whether the backup is one pg_restore reads: a directory (an archive directory), or a file that
// begins as pg_dump's custom archives do ("PGDMP") or holds a tar header's "ustar" at byte 257.
// Only a regular file is read, so a named pipe cannot hold the choice up.
bool is_pg_restore_input(const std::string &path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    if (S_ISDIR(status.st_mode)) return true;
    if (!S_ISREG(status.st_mode)) return false;
    const util::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    constexpr std::size_t tar_magic_at = 257;
    constexpr std::string_view tar_magic = "ustar";
    std::array<char, tar_magic_at + tar_magic.size()> start{};
    const auto got = util::read_fully(fd.get(), start.data(), start.size());
    if (got < 0) return false;
    const std::string_view bytes(start.data(), static_cast<std::size_t>(got));
    return bytes.starts_with("PGDMP") || (bytes.size() == start.size() && bytes.substr(tar_magic_at) == tar_magic);
}

// What a tool fed on its standard input gave: its end and output, and the feeding's own result.
struct FedRun {
    Result<platform::FinishedChild> finished;
    std::optional<Result<std::uint64_t>> fed;  // none: the feeding task ended abnormally
};

// Feeds the child with `feeding` while its output is drained and its exit awaited, all at once.
Task<FedRun> run_fed(ChildProcess &child, asio::awaitable<Result<std::uint64_t>> feeding) {
    const auto executor = co_await asio::this_coro::executor;
    auto [order, feed_crash, fed, wait_crash, finished] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, optional_of(std::move(feeding)), asio::deferred),
            asio::co_spawn(executor, optional_of(platform::drain_and_wait(child, tool_messages())), asio::deferred))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    std::ignore = order;
    if (wait_crash || !finished) co_return make_error("the wait ended abnormally");
    if (feed_crash) fed.reset();
    co_return FedRun{std::move(*finished), std::move(fed)};
}

// Writing into a tool's input after it has exited must fail with EPIPE, not end this process.
void ignore_broken_pipe_signal() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// psql reads the script on its standard input, after a line that puts it in restricted mode, so a
// client command in the script (a shell escape, a file written or read) is refused, never run.
Task<std::string> restore_psql(const records::ConnectionConfig &config, const records::RestoreRequest &request) {
    const auto not_started = [](const Error &cause) { return tool_start_failure("psql", cause, true); };
    const auto process_error = [](const std::string &cause) {
        return make_error(fmt::format("psql process error: {}", cause));
    };
    auto probing = help_mentions("psql", {"-X", "--help=commands"}, "\\restrict");
    auto probed = co_await std::move(probing);
    if (!probed) co_return not_started(probed.error());
    const bool restricted = *probed;
    std::function<Result<void>(int)> check;
    if (!restricted) check = [path = request.input_path](int fd) { return refuse_backslashes(fd, path); };
    auto opening = open_dump(request.input_path, std::move(check));
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::move(opened).error();
    std::string prefix;
    if (restricted) {
        auto key = restrict_key();
        if (!key) co_return not_started(key.error());
        prefix = "\\restrict " + *key + "\n";
    }

    auto resolving = resolve_tool_target(config);
    auto target = co_await std::move(resolving);
    if (!target) co_return std::move(target).error();
    auto arguments = pg_connection_arguments(*target, config.user, request.database);
    arguments.insert(arguments.end(), {"-X", "-v", "ON_ERROR_STOP=1", "-f", "-"});
    const ChildSpec spec{
        "psql",           std::move(arguments), pg_tool_environment(config), ChildStream::pipe, ChildStream::pipe,
        ChildStream::pipe};
    ignore_broken_pipe_signal();
    auto child = ChildProcess::spawn(spec, co_await asio::this_coro::executor);
    if (!child) co_return not_started(child.error());
    auto input = child->take_stdin();
    if (!input) co_return not_started(make_error("no standard input"));
    InputFilter filter;
    if (restricted) {
        filter = [script = std::make_shared<ScriptRestrictFilter>()](std::string_view bytes, bool at_end) {
            return at_end ? script->finish() : script->feed(bytes);
        };
    }
    auto running = run_fed(
        *child, feed_tool_stdin(std::move(*opened), std::move(*input), std::move(prefix), std::move(filter)));
    auto run = co_await std::move(running);
    target->tunnel.reset();  // the run's tunnel closes before the outcome is judged
    if (!run) co_return process_error(run.message());
    if (!run->finished) co_return process_error(run->finished.message());

    if (run->finished->exit.code != 0) {
        const auto errors = records::with_valid_utf8(std::move(run->finished->stderr_bytes));
        co_return make_error(summarize_psql_failure(run->finished->exit.code, errors, restricted ? 1 : 0));
    }
    if (!run->fed) co_return make_error("Failed to stream dump to psql: the task ended abnormally");
    if (!*run->fed) co_return make_error(fmt::format("Failed to stream dump to psql: {}", run->fed->message()));
    co_return std::string(restore_completed);
}

Task<std::string> restore_pg_archive(const records::ConnectionConfig &config, const records::RestoreRequest &request,
                                     const RestoreTool &tool) {
    auto resolving = resolve_tool_target(config);
    auto target = co_await std::move(resolving);
    if (!target) co_return std::move(target).error();

    auto arguments = pg_connection_arguments(*target, config.user, request.database);
    if (tool.format_flag) arguments.push_back(*tool.format_flag);
    // The progress lines tell whether anything was restored before a failure.
    arguments.insert(arguments.end(), {"--verbose", "--", request.input_path});
    const ChildSpec spec{tool.program,         std::move(arguments), pg_tool_environment(config),
                         ChildStream::inherit, ChildStream::pipe,    ChildStream::pipe};
    auto child = ChildProcess::spawn(spec, co_await asio::this_coro::executor);
    if (!child) co_return tool_start_failure("pg_restore", child.error(), false);
    PgRestoreProgress progress;
    auto draining = platform::drain_and_wait(*child, tool_messages([&progress](std::string_view line) {
        progress.read(line);
        return true;
    }));
    auto finished = co_await std::move(draining);
    target->tunnel.reset();  // the run's tunnel closes before the outcome is judged
    if (!finished) co_return make_error(fmt::format("pg_restore process error: {}", finished.message()));

    if (finished->exit.code == 0) co_return std::string(restore_completed);
    const auto said = without_pg_restore_progress(records::with_valid_utf8(std::move(finished->stderr_bytes)));
    const auto reason = tool_failure_reason(said, finished->exit);
    if (!progress.restored_something())
        co_return make_error(fmt::format("pg_restore failed: {}", util::sql::trim(reason)));
    // pg_restore runs without one enclosing transaction: what it made before the error stays.
    co_return make_error(fmt::format(
        "pg_restore failed: {} Objects restored before the error are still in the database.", util::sql::trim(reason)));
}

Task<std::string> restore_postgres(const records::ConnectionConfig &config, const records::RestoreRequest &request) {
    const auto tool = choose_restore_tool(request.format, request.input_path);
    if (tool.program == "psql") co_return co_await restore_psql(config, request);
    co_return co_await restore_pg_archive(config, request, tool);
}

Task<std::string> restore_mysql(const records::ConnectionConfig &config, const records::RestoreRequest &request) {
    auto opening = open_dump(request.input_path);
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::move(opened).error();
    Pipe dump = std::move(opened).value();

    auto resolving = resolve_tool_target(config);
    auto target = co_await std::move(resolving);
    if (!target) co_return std::move(target).error();

    auto arguments = mysql_connection_arguments(*target, config);
    // The dump's texts are read as UTF-8 whatever locale the client would guess its character set
    // from (a dump's own SET NAMES still wins), and no statement of it makes the client send a local
    // file: the dump was written by someone else, and "--sandbox" leaves that switch alone.
    arguments.insert(arguments.end(), {"--default-character-set=utf8mb4", "--local-infile=0"});
    // "--sandbox" refuses the client's own commands that reach the file system or a shell.
    auto probing = help_mentions("mysql", {"--no-defaults", "--help"}, "--sandbox");
    if (auto sandbox = co_await std::move(probing); sandbox && *sandbox) arguments.push_back("--sandbox");
    arguments.insert(arguments.end(), {"--", request.database});
    const ChildSpec spec{"mysql",           std::move(arguments), mysql_tool_environment(config),
                         ChildStream::pipe, ChildStream::pipe,    ChildStream::pipe};
    ignore_broken_pipe_signal();
    auto child = ChildProcess::spawn(spec, co_await asio::this_coro::executor);
    if (!child) co_return make_error(fmt::format("Failed to run mysql: {}", child.message()));
    auto input = child->take_stdin();
    if (!input) co_return make_error("Failed to open mysql stdin");

    auto running = run_fed(*child, feed_mysql_stdin(std::move(dump), std::move(*input)));
    auto run = co_await std::move(running);
    if (!run) co_return make_error(fmt::format("mysql process error: {}", run.message()));
    if (!run->finished) co_return make_error(fmt::format("mysql process error: {}", run->finished.message()));
    if (!run->fed) co_return make_error("Failed to stream dump to mysql: the task ended abnormally");
    target->tunnel.reset();

    const auto &finished = *run->finished;
    if (finished.exit.code != 0) {
        const auto errors = records::with_valid_utf8(std::string(finished.stderr_bytes));
        const auto detail = util::sql::trim(errors);
        if (!detail.empty()) co_return make_error(fmt::format("mysql restore failed: {}", detail));
        co_return make_error(fmt::format("mysql restore failed: exit status {}", exit_status_text(finished.exit)));
    }
    if (!*run->fed) co_return make_error(fmt::format("Failed to stream dump to mysql: {}", run->fed->message()));
    co_return std::string(restore_completed);
}

Task<std::string> restore_sqlite(db::PoolManager &pool, const records::ConnectionConfig &config,
                                 const records::RestoreRequest &request) {
    const auto location = resolve_sqlite_location(config.database);
    if (location.in_memory) co_return make_error("Restore is not supported for in-memory SQLite databases");
    const std::string &database_path = location.path;
    auto target = restore_target(database_path, location.options);
    if (!target) co_return std::move(target).error();
    if (auto verified = verify_sqlite_backup(request.input_path, database_path); !verified) {
        co_return std::move(verified).error();
    }

    auto stage = [staging = staging_directory_of(database_path), backup = request.input_path] {
        return BlockingStep<StagedRestore>{stage_sqlite_restore(staging, backup)};
    };
    auto staging = runtime::spawn_blocking(std::move(stage));
    auto staged = co_await std::move(staging);
    if (!staged) co_return make_error(fmt::format("Restore task failed: {}", staged.message()));
    if (!staged->result) co_return std::move(staged->result).error();

    // The engine keeps every connection to the file coherent, ours too; the driver is closed all
    // the same, so that no transaction or session setting of ours outlives the database it was
    // made on, and none of our connections holds the lock the write waits for.
    auto taking = pool.take(config.id);
    if (auto taken = co_await std::move(taking)) {
        auto closing = taken->second->close();
        auto closed = co_await std::move(closing);
        std::ignore = closed;  // the database is written whatever the close reported
    }

    auto write = [database = std::move(target).value(), database_path,
                  copy = std::move(staged->result).value()]() mutable {
        return BlockingStep<void>{write_sqlite_database(database, database_path, std::move(copy))};
    };
    auto writing = runtime::spawn_blocking(std::move(write));
    auto written = co_await std::move(writing);
    if (!written) co_return make_error(fmt::format("Restore task failed: {}", written.message()));

    auto reconnecting = pool.connect(config);
    auto reconnected = co_await std::move(reconnecting);
    if (!written->result) co_return std::move(written->result).error();
    if (!reconnected) {
        co_return make_error(
            fmt::format("Restore completed, but reconnecting failed: {}. Reconnect manually.", reconnected.message()));
    }
    co_return std::string(restore_completed);
}

}  // namespace

RestoreTool choose_restore_tool(std::string_view format, const std::string &input_path) {
    if (format == "plain") return {"psql", std::nullopt};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> archive_flags{
        {{"custom", "-Fc"}, {"tar", "-Ft"}, {"directory", "-Fd"}}};
    for (const auto &[name, flag] : archive_flags) {
        if (format == name) return {"pg_restore", std::string(flag)};
    }
    if (is_pg_restore_input(input_path)) return {"pg_restore", std::nullopt};
    return {"psql", std::nullopt};
}

Task<std::string> restore_database(db::PoolManager &pool, records::RestoreRequest request) {
    request.input_path = util::expand_tilde(request.input_path);
    auto lookup = pool.get_config(request.connection_id);
    auto config = co_await std::move(lookup);
    if (!config) co_return std::move(config).error();

    using records::DbType;
    switch (config->db_type) {
    case DbType::Postgres:
    case DbType::CockroachDb: co_return co_await restore_postgres(*config, request);
    case DbType::MySql:
    case DbType::MariaDb:
    case DbType::TiDb: co_return co_await restore_mysql(*config, request);
    case DbType::Sqlite: co_return co_await restore_sqlite(pool, *config, request);
    case DbType::Cassandra: co_return make_error("Restore is not supported for Cassandra/ScyllaDB");
    case DbType::MsSql: co_return make_error("Restore is not supported for Microsoft SQL Server");
    }
    co_return make_error("Restore is not supported for this database kind");
}

asio::awaitable<Result<std::uint64_t>> feed_tool_stdin(Pipe dump, Pipe input, std::string prefix, InputFilter filter) {
    std::array<char, 8192> buffer{};
    std::uint64_t copied = 0;
    Result<std::uint64_t> outcome = std::uint64_t{0};
    std::string filtered = std::move(prefix);
    for (bool at_end = false; !at_end;) {
        boost::system::error_code error;
        const auto read = co_await dump.async_read_some(asio::buffer(buffer),
                                                        asio::redirect_error(asio::use_awaitable, error));
        at_end = error == asio::error::eof;
        if (error && !at_end) {
            outcome = make_error(error.message());
            break;
        }
        const std::string_view chunk(buffer.data(), read);
        if (filter) {
            filtered += filter(chunk, at_end);
        } else {
            filtered.append(chunk);
        }
        if (!filtered.empty()) {
            boost::system::error_code write_error;
            co_await asio::async_write(input, asio::buffer(filtered),
                                       asio::redirect_error(asio::use_awaitable, write_error));
            filtered.clear();
            if (write_error) {
                outcome = make_error(write_error.message());
                break;
            }
        }
        copied += read;
    }
    input.close();
    dump.close();
    if (!outcome) co_return outcome;
    co_return copied;
}

asio::awaitable<Result<std::uint64_t>> feed_mysql_stdin(Pipe dump, Pipe input) {
    return feed_tool_stdin(std::move(dump), std::move(input), {}, {});
}

}  // namespace morvex::backup
