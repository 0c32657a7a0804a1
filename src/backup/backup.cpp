// The backup command's body: routing by kind, the pg_dump and mysqldump runs, and the SQLite copy
// made by the engine; every backup is written beside the place it goes (the output path, or the
// file its links name) and then takes that place.
// Invariant: a failed backup leaves that place as it was and no staged file.
#include "backup/backup.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "backup/backup_claim.hpp"
#include "backup/backup_output.hpp"
#include "backup/backup_target.hpp"
#include "backup/sqlite_restore.hpp"
#include "backup/tool_run.hpp"
#include "db/sqlite/connection.hpp"
#include "db/sqlite/open_target.hpp"
#include "db/sqlite/single_statement.hpp"
#include "records/json_writer.hpp"
#include "util/home_directory.hpp"

namespace morvex::backup {
namespace {

using records::DbType;

std::string_view pg_dump_format_flag(std::string_view format) {
    if (format == "custom") return "-Fc";
    if (format == "tar") return "-Ft";
    if (format == "directory") return "-Fd";
    return "-Fp";
}

std::string completed(const std::string &output_path) { return fmt::format("Backup completed: {}", output_path); }

// "pg_dump failed: {}" and the like, with the tool's whole standard error, invalid bytes replaced,
// and how it ended when that was by a signal or it said nothing.
Error tool_failed(std::string_view tool, const platform::FinishedChild &finished) {
    const auto said = records::with_valid_utf8(std::string(finished.stderr_bytes));
    return make_error(fmt::format("{} failed: {}", tool, tool_failure_reason(said, finished.exit)));
}

// Runs the tool, which writes to `output`, and puts its work in place only once it has succeeded.
// When it cannot be started or waited for, the answer asks whether it is installed only when
// `ask_installed` and no program of its name was found.
Task<std::string> run_backup_tool(std::string_view tool, bool ask_installed, platform::ChildSpec spec,
                                  ToolTarget target, BackupOutput output) {
    auto finished = co_await run_tool_to_end(std::move(spec), std::move(target));
    if (!finished) co_return tool_start_failure(tool, finished.error(), ask_installed);
    if (finished->exit.code != 0) co_return tool_failed(tool, *finished);
    if (auto committed = output.commit(); !committed) co_return std::move(committed).error();
    co_return completed(output.target().output_path);
}

// The checked place and its staging, before any tunnel is opened or tool started.
Result<BackupOutput> prepare_output(const BackupTarget &target, bool directory) {
    if (auto checked = check_backup_target(target, directory); !checked) return std::move(checked).error();
    return BackupOutput::prepare(target, directory);
}

Task<std::string> backup_postgres(const records::ConnectionConfig &config, const records::BackupRequest &request,
                                  const BackupTarget &place) {
    if (request.schema_only && request.data_only)
        co_return make_error("Cannot use both schema-only and data-only at the same time");
    const std::string_view format_flag = pg_dump_format_flag(request.format);
    auto output = prepare_output(place, format_flag == "-Fd");
    if (!output) co_return std::move(output).error();
    auto target = co_await resolve_tool_target(config);
    if (!target) co_return std::move(target).error();

    platform::ChildSpec spec;
    spec.program = "pg_dump";
    spec.arguments = pg_connection_arguments(*target, config.user, request.database);
    spec.arguments.insert(spec.arguments.end(),
                          {"-f", tool_file_argument(output->tool_path()), std::string(format_flag)});
    if (request.schema_only) spec.arguments.emplace_back("-s");
    if (request.data_only) spec.arguments.emplace_back("-a");
    spec.environment = pg_tool_environment(config);
    co_return co_await run_backup_tool("pg_dump", true, std::move(spec), std::move(target).value(),
                                       std::move(output).value());
}

Task<std::string> backup_mysql(const records::ConnectionConfig &config, const records::BackupRequest &request,
                               const BackupTarget &place) {
    auto output = prepare_output(place, false);
    if (!output) co_return std::move(output).error();
    auto target = co_await resolve_tool_target(config);
    if (!target) co_return std::move(target).error();

    platform::ChildSpec spec;
    spec.program = "mysqldump";
    spec.arguments = mysql_connection_arguments(*target, config);
    spec.arguments.insert(spec.arguments.end(), {"--result-file", output->tool_path()});
    // mysqldump leaves stored routines and events out unless asked (triggers it dumps by default);
    // TiDB has neither, and a data-only backup holds rows alone.
    if (config.db_type != DbType::TiDb && !request.data_only)
        spec.arguments.insert(spec.arguments.end(), {"--routines", "--events"});
    if (request.schema_only) spec.arguments.emplace_back("--no-data");
    if (request.data_only) spec.arguments.emplace_back("--no-create-info");
    // "--" keeps a database name that begins with "-" from being read as an option.
    spec.arguments.insert(spec.arguments.end(), {"--", request.database});
    spec.environment = mysql_tool_environment(config);
    co_return co_await run_backup_tool("mysqldump", false, std::move(spec), std::move(target).value(),
                                       std::move(output).value());
}

// The engine's copy of the database into the temporary file, on the connection's own worker.
Task<void> vacuum_into(const SqliteLocation &location, const std::string &copy_path) {
    auto target = db::sqlite::open_target(location.path, location.options);
    if (!target) co_return make_error(fmt::format("Invalid SQLite path {}: {}", location.path, target.message()));
    auto connection = co_await db::sqlite::Connection::open(std::move(target).value());
    if (!connection)
        co_return make_error(fmt::format("Failed to open SQLite database {}: {}", location.path, connection.message()));
    auto copy = [copy_path](sqlite3 *db) -> Result<void> {
        auto statement = db::sqlite::prepare_with_texts(db, "VACUUM INTO ?", {copy_path});
        if (!statement) return std::move(statement).error();
        return db::sqlite::visit_rows(db, statement->get(), [](auto *) {});
    };
    auto copied = co_await (*connection)->run(std::move(copy));
    connection->reset();
    if (!copied) co_return make_error(fmt::format("SQLite backup failed: {}", copied.message()));
    co_return runtime::ok();
}

Task<std::string> backup_sqlite(const records::ConnectionConfig &config, const BackupTarget &place) {
    const SqliteLocation location = resolve_sqlite_location(config.database);
    if (location.in_memory) co_return make_error("Backup is not supported for in-memory SQLite databases");
    // Renamed over the open database, the copy would leave the pool's connections writing to a
    // file that no longer has a name: every later change would be lost. Over its WAL or journal,
    // it would corrupt the database.
    if (is_part_of_database(place.written_path, location.path))
        co_return make_error("The backup file is the database itself");

    auto output = prepare_output(place, false);
    if (!output) co_return std::move(output).error();
    // A copy that fails half-way leaves the engine's rollback journal in the staging directory,
    // which goes with it.
    auto copied = co_await vacuum_into(location, output->tool_path());
    if (!copied) co_return std::move(copied).error();
    if (auto committed = output->commit(); !committed) co_return std::move(committed).error();
    co_return completed(place.output_path);
}

}  // namespace

SqliteLocation resolve_sqlite_location(std::string_view text) {
    auto [path, options] = db::sqlite::read_database_text(text);
    SqliteLocation location{util::expand_tilde(path), std::move(options), false};
    // Options the driver refuses leave the location on disk; opening it then gives the refusal.
    const auto target = db::sqlite::open_target(location.path, location.options);
    location.in_memory = location.path.empty() || (target.ok() && target->in_memory);
    return location;
}

std::string staging_directory_of(std::string_view path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

db::Task<std::string> backup_database(db::PoolManager &pool, records::BackupRequest request) {
    request.output_path = util::expand_tilde(request.output_path);
    auto place = resolve_backup_target(request.output_path);
    if (!place) co_return std::move(place).error();
    // Two backups to one place would overwrite or clean up each other's work, however each names it.
    auto claim = BackupClaim::take(request.output_path);
    if (!claim) co_return std::move(claim).error();
    std::optional<BackupClaim> written_claim;
    if (place->written_path != request.output_path) {
        auto taken = BackupClaim::take(place->written_path);
        if (!taken) co_return std::move(taken).error();
        written_claim.emplace(std::move(taken).value());
    }
    auto config = co_await pool.get_config(request.connection_id);
    if (!config) co_return std::move(config).error();
    switch (config->db_type) {
    case DbType::Postgres:
    case DbType::CockroachDb: co_return co_await backup_postgres(*config, request, *place);
    case DbType::MySql:
    case DbType::MariaDb:
    case DbType::TiDb: co_return co_await backup_mysql(*config, request, *place);
    case DbType::Sqlite: co_return co_await backup_sqlite(*config, *place);
    case DbType::Cassandra: co_return make_error("Backup is not supported for Cassandra/ScyllaDB");
    case DbType::MsSql: co_return make_error("Backup is not supported for Microsoft SQL Server");
    }
    co_return make_error("Backup is not supported for this database kind");
}

}  // namespace morvex::backup
