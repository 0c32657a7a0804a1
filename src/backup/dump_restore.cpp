// dump_and_restore; see dump_restore.hpp. Invariant: the source's tunnel is closed before anything
// touches the target, and the target's stays open across both pg_restore attempts only.
#include "backup/dump_restore.hpp"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "backup/tool_run.hpp"

namespace morvex::backup {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The run's own directory in the system's temporary directory ("morvex-dump-" and six letters and
// digits, created new); removed with everything in it when the run ends, whatever the outcome.
class WorkDirectory {
public:
    // Fails with the system's text when the temporary directory can't be found or the new one
    // can't be made.
    static Result<WorkDirectory> create() {
        std::error_code error;
        const auto temporary = fs::temp_directory_path(error);
        if (error) return failure(error.message());
        // mkdtemp overwrites the six X's in place, so the string must be writable, and it holds
        // the real name only after the call. The directory is made with mode 0700, which keeps the
        // dumped data from other users.
        std::string pattern = (temporary / "morvex-dump-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return failure(std::error_code(errno, std::system_category()).message());
        }
        return WorkDirectory(fs::path(pattern));
    }

    // Emptying the source's path hands over the duty to delete. Otherwise the moved-from object's
    // destructor would remove the directory while the new owner still uses it.
    WorkDirectory(WorkDirectory &&other) noexcept : path_(std::exchange(other.path_, {})) {}
    // Assignment would first have to delete the directory already held. With copying also ruled
    // out by the declared move constructor, one object owns each directory.
    WorkDirectory &operator=(WorkDirectory &&) = delete;
    ~WorkDirectory() {
        if (path_.empty()) return;
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing out of the destructor,
        // and the run's own result stands.
        fs::remove_all(path_, ignored);
    }

    const fs::path &path() const noexcept { return path_; }

private:
    // Private because the destructor deletes whatever path is given here, with all its contents;
    // create() passes only a directory it has just made.
    explicit WorkDirectory(fs::path path) : path_(std::move(path)) {}
    static Error failure(const std::string &cause) {
        return make_error(fmt::format("Failed to create a private temp directory: {}", cause));
    }

    fs::path path_;
};

// Names the host and port of the connection's config, not those of the resolved target that the
// tool is given.
void log_tunnel_route(const runtime::EventEmitter &emit, std::string_view tool,
                      const records::ConnectionConfig &config) {
    emit_tool_log(emit, fmt::format("Routing {} through SSH tunnel {}:{} → {}:{}", tool, config.ssh_host,
                                    config.ssh_port, config.host, config.port));
}

std::string copied(const records::DumpRestoreRequest &request) {
    return fmt::format("Successfully dumped '{}' and restored to '{}'", request.source_database,
                       request.target_database);
}

// pg_dump of the source database into `archive`; its standard error goes out line by line.
Task<void> dump_source(const runtime::EventEmitter &emit, const records::ConnectionConfig &source,
                       const std::string &database, const std::string &archive) {
    auto resolving = resolve_tool_target(source);
    auto target = co_await std::move(resolving);
    if (!target) co_return std::move(target).error();
    if (target->tunnel) log_tunnel_route(emit, "pg_dump", source);

    auto arguments = pg_connection_arguments(*target, source.user, database);
    // "--verbose" makes pg_dump report its progress on standard error, the one stream piped here;
    // the archive itself goes to the file named by "-f".
    arguments.insert(arguments.end(), {"-Fc", "--verbose", "-f", archive});
    const platform::ChildSpec spec{"pg_dump",
                                   std::move(arguments),
                                   pg_tool_environment(source),
                                   platform::ChildStream::inherit,
                                   platform::ChildStream::inherit,
                                   platform::ChildStream::pipe};
    auto child = platform::ChildProcess::spawn(spec, co_await asio::this_coro::executor);
    if (!child) co_return tool_start_failure("pg_dump", child.error(), true);
    // Standard error is read before the exit is awaited: a pg_dump blocked on a full pipe would
    // never exit. The lines are kept so that a failure can quote one of them.
    auto pumping = pump_tool_log(emit, *child);
    const auto lines = co_await std::move(pumping);
    auto waiting = child->wait();
    const auto exit = co_await std::move(waiting);
    target->tunnel.reset();  // closed before anything touches the target
    if (!exit) co_return make_error(fmt::format("pg_dump process error: {}", exit.message()));
    // A pg_dump ended by a signal has no exit code, and an empty optional is unequal to 0, so that
    // counts as a failure too.
    if (exit->code != 0) co_return make_error(fmt::format("pg_dump failed: {}", pick_error_line(lines)));
    co_return runtime::ok();
}

}  // namespace

Task<std::string> dump_and_restore(runtime::EventEmitter emit, db::PoolManager &pool,
                                   records::DumpRestoreRequest request) {
    auto source_lookup = pool.get_config(request.source_connection_id);
    auto source = co_await std::move(source_lookup);
    if (!source) co_return std::move(source).error();
    auto target_lookup = pool.get_config(request.target_connection_id);
    auto target = co_await std::move(target_lookup);
    if (!target) co_return std::move(target).error();
    using records::DbType;
    // Stricter than restore_database, which also takes CockroachDB through the PostgreSQL tools:
    // here both ends must be Postgres.
    if (source->db_type != DbType::Postgres || target->db_type != DbType::Postgres) {
        co_return make_error("Dump & Restore currently only supports PostgreSQL connections");
    }
    // Both the connection and the database name must match to be refused: copying "app" to
    // "app_copy" on one connection passes, and so does "app" to "app" between two connections.
    if (request.source_connection_id == request.target_connection_id &&
        request.source_database == request.target_database) {
        co_return make_error("Source and target database cannot be the same");
    }

    // Lives in the coroutine's frame to the end, so the archive is there for both restore attempts
    // and is removed on every return below.
    auto work = WorkDirectory::create();
    if (!work) co_return std::move(work).error();
    const auto archive = (work->path() / "dump.backup").string();

    emit_tool_log(emit, fmt::format("Starting pg_dump from {} / {}…", source->host, request.source_database));
    auto dumping = dump_source(emit, *source, request.source_database, archive);
    if (auto dumped = co_await std::move(dumping); !dumped) co_return std::move(dumped).error();

    emit_tool_log(emit, "Dump complete. Starting pg_restore (transactional)…");
    auto resolving = resolve_tool_target(*target);
    auto tool_target = co_await std::move(resolving);
    if (!tool_target) co_return std::move(tool_target).error();
    if (tool_target->tunnel) log_tunnel_route(emit, "pg_restore", *target);

    // The "true" asks for a single transaction; the retry changes that one field and keeps the
    // rest, the tunnel's host and port included.
    PgRestoreRun run{emit,
                     tool_target->host,
                     tool_target->port,
                     target->user,
                     target->password,
                     request.target_database,
                     archive,
                     true,
                     pg_tls_environment(*target)};
    // Passed without a move, since the retry needs it again.
    auto first_attempt = run_pg_restore(run);
    auto first = co_await std::move(first_attempt);
    if (!first) co_return std::move(first).error();
    // Only success and a failed connection end the run here. Any other outcome, ignored errors
    // included, goes on to the second attempt.
    const auto first_outcome = summarize_pg_restore(first->exit_code, first->stderr_lines);
    if (std::holds_alternative<outcome::Succeeded>(first_outcome)) {
        emit_tool_log(emit, "Restore complete (transactional).");
        co_return copied(request);
    }
    if (const auto *refused = std::get_if<outcome::ConnectionFailed>(&first_outcome)) {
        emit_tool_log(emit, "pg_restore could not connect to the target.");
        co_return make_error(fmt::format("pg_restore could not connect to the target database: {}", refused->line));
    }

    // In a single transaction the first error undoes everything. Without it pg_restore goes on
    // past failing statements, and what it has already restored stays in the target even if this
    // attempt fails.
    emit_tool_log(emit, "Transactional restore rolled back. Retrying without --single-transaction (not atomic)…");
    run.single_transaction = false;
    auto second_attempt = run_pg_restore(std::move(run));
    auto second = co_await std::move(second_attempt);
    // Not earlier: the second attempt connects through the same tunnel as the first.
    tool_target->tunnel.reset();
    if (!second) co_return std::move(second).error();
    const auto second_outcome = summarize_pg_restore(second->exit_code, second->stderr_lines);
    if (std::holds_alternative<outcome::Succeeded>(second_outcome)) {
        emit_tool_log(emit, "Restore complete.");
        co_return copied(request);
    }
    // Ignored errors still count as success for the caller, but with a text of their own: with a
    // count of 3 it says that pg_restore ignored 3 error(s).
    if (const auto *ignored = std::get_if<outcome::IgnoredErrors>(&second_outcome)) {
        emit_tool_log(
            emit, fmt::format("Restore finished; pg_restore ignored {} error(s) — see logs above.", ignored->count));
        co_return fmt::format("Dumped '{}' and restored to '{}', but pg_restore ignored {} error(s) — check the logs",
                              request.source_database, request.target_database, ignored->count);
    }
    if (const auto *lost = std::get_if<outcome::ConnectionFailed>(&second_outcome)) {
        co_return make_error(fmt::format("pg_restore lost its connection to the target database: {}", lost->line));
    }
    // std::get throws on any other alternative, so a new kind of outcome needs its own branch
    // above this line.
    const auto &failed = std::get<outcome::Failed>(second_outcome);
    // With no exit code to show, the messages say -1.
    const auto code = second->exit_code.value_or(-1);
    emit_tool_log(emit, fmt::format("pg_restore failed with exit code {}", code));
    co_return make_error(fmt::format("pg_restore failed (exit code {}): {} — see logs for details", code, failed.line));
}

}  // namespace morvex::backup
