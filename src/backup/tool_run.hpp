// What every run of a database vendor's tool shares: where it connects (through a tunnel of its
// own when the connection uses SSH), how it is told the connection (argument vectors, password and
// TLS requirement only in its environment), its live log, and the summaries of its outcome.
// Invariant: no text of the configuration or request can become an option or a connection string
// of a tool, and no secret ever appears in an argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/driver.hpp"
#include "db/ssh_tunnel/ssh_tunnel.hpp"
#include "platform/child_process.hpp"
#include "records/connection_config.hpp"
#include "runtime/event_emitter.hpp"

namespace morvex::backup {

using db::Task;
using platform::EnvironmentVariable;

// Where one tool run connects. Releasing the target closes its tunnel.
struct ToolTarget {
    std::string host;
    std::uint16_t port = 0;
    std::optional<db::SshTunnel> tunnel;
};

// Fails with "Failed to open SSH tunnel: {}", or with the tunnel's own "ssh_host_key_mismatch:" text.
Task<ToolTarget> resolve_tool_target(const records::ConnectionConfig &config);
// The error of a tunnel that could not be opened for a tool run, as resolve_tool_target gives it.
Error tunnel_failure(Error cause);

// The PostgreSQL tools' "--dbname=" argument: a conninfo whose only key is the quoted database
// name, so a name holding "=" or starting with "-" is still only a name.
std::string pg_dbname_argument(std::string_view database);

// A file path as the argument of a tool's file option: one beginning with "-" gets "./" in front, so
// the bare "-" (standard input or output to pg_dump and psql) and a name that looks like an option
// still name that file.
std::string tool_file_argument(std::string_view path);

// "-h", host, "-p", port, "-U", user, the "--dbname=" argument, "--no-password".
std::vector<std::string> pg_connection_arguments(const ToolTarget &target, std::string_view user,
                                                 std::string_view database);

// PGSSLMODE and PGSSLROOTCERT as the driver of the configuration's kind would use them.
std::vector<EnvironmentVariable> pg_tls_environment(const records::ConnectionConfig &config);

// PGPASSWORD (set also when empty) and the TLS requirement.
std::vector<EnvironmentVariable> pg_tool_environment(const records::ConnectionConfig &config);

// "-h", host, "-P", port, "-u", user, "--protocol=TCP" and the TLS options the driver enforces.
// The caller appends its own options, then "--" and the positional database.
std::vector<std::string> mysql_connection_arguments(const ToolTarget &target, const records::ConnectionConfig &config);

// MYSQL_PWD when the password is not empty; nothing otherwise.
std::vector<EnvironmentVariable> mysql_tool_environment(const records::ConnectionConfig &config);

// A tool's error output as the program keeps it, bounded however much the tool writes: besides its
// first and last 64 KiB, the lines the summaries read stay whole — those naming an error or a
// fatal failure (in any case) and the DETAIL and HINT lines right after one.
platform::BoundedOutput tool_messages(platform::BoundedOutput::LineGate gate = {});

// "Failed to run {tool}: {cause}"; with ". Is it installed?" after it when `ask_installed` and no
// program of that name was found, never for a failure of the program's own.
Error tool_start_failure(std::string_view tool, const Error &cause, bool ask_installed);

// Runs a tool of a backup or restore: standard output and error piped and drained together (the
// error output kept as tool_messages keeps it), then the exit awaited; the target (and its
// tunnel) is released as soon as the tool has ended or failed to start. Fails with the system's
// text when the tool cannot start or be waited for.
Task<platform::FinishedChild> run_tool_to_end(platform::ChildSpec spec, ToolTarget target);

// Sends one "dump-restore-log" event with the message as its JSON string; a failure is ignored.
void emit_tool_log(const runtime::EventEmitter &emit, std::string_view message);

// Reads the child's standard error line by line, sending each line as it comes (at most 500 a
// second, so a flood cannot pile up in the window: a line says how many were not shown); stops
// logging at the first line that is not UTF-8 but still drains the stream to its end. Gives the
// lines tool_messages keeps, up to that line. No pipe: no lines.
boost::asio::awaitable<std::vector<std::string>> pump_tool_log(const runtime::EventEmitter &emit,
                                                               platform::ChildProcess &child);

struct PgRestoreRun {
    runtime::EventEmitter emit;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::string database;
    std::string archive_path;
    bool single_transaction = false;
    std::vector<EnvironmentVariable> tls_environment;  // pg_tls_environment of the target's connection
};

struct ToolRunOutput {
    std::optional<std::int32_t> exit_code;
    std::vector<std::string> stderr_lines;
};

// Fails with "Failed to run pg_restore: {}" or "pg_restore process error: {}"; an exit code other
// than 0 is no failure here.
Task<ToolRunOutput> run_pg_restore(PgRestoreRun run);

// How a tool ended, in words: "it was ended by signal 9 (Killed)" or "it exited with code 2".
std::string tool_end_text(const platform::ChildExit &exit);

// The reason a tool failed: its error output as it is; with "; {tool_end_text}." after it, trimmed,
// when a signal ended the tool; "{tool_end_text}." alone when the output is blank.
std::string tool_failure_reason(std::string_view error_output, const platform::ChildExit &exit);

// Whether a tool's line holds "error" or "fatal" in any case.
bool names_a_failure(std::string_view line);

// Whether a line goes on with the details of the message before it: "DETAIL:" or "HINT:" after
// any whitespace.
bool is_detail_or_hint(std::string_view line);

// The first line that names a failure, else the last line, else "".
std::string pick_error_line(const std::vector<std::string> &lines);

namespace outcome {
struct Succeeded {
    friend bool operator==(const Succeeded &, const Succeeded &) = default;
};
struct IgnoredErrors {
    std::uint64_t count = 0;
    friend bool operator==(const IgnoredErrors &, const IgnoredErrors &) = default;
};
struct ConnectionFailed {
    std::string line;
    friend bool operator==(const ConnectionFailed &, const ConnectionFailed &) = default;
};
struct Failed {
    std::string line;
    friend bool operator==(const Failed &, const Failed &) = default;
};
}  // namespace outcome

using RestoreOutcome =
    std::variant<outcome::Succeeded, outcome::IgnoredErrors, outcome::ConnectionFailed, outcome::Failed>;

// What pg_restore's --verbose lines, read in order as they come, tell of its work: whether it
// finished any item of the archive (an object created, a table's data loaded, a statement run).
// An item counts once a later item begins or the output ends with no error after its start.
class PgRestoreProgress {
public:
    void read(std::string_view line);
    bool restored_something() const { return restored_ || item_open_; }

private:
    bool item_open_ = false;  // an item has begun and no error has come since
    bool restored_ = false;
};

// pg_restore's error output without the progress lines that --verbose adds: what it says of its
// errors and warnings, as it would without --verbose.
std::string without_pg_restore_progress(std::string_view error_output);

RestoreOutcome summarize_pg_restore(std::optional<std::int32_t> exit_code, const std::vector<std::string> &lines);

// The message for a psql run that exited other than with 0, from its whole standard error. Line
// numbers are the script's own: the `lines_before_script` lines psql read ahead of it are not counted.
std::string summarize_psql_failure(std::optional<std::int32_t> exit_code, std::string_view stderr_text,
                                   std::uint64_t lines_before_script = 0);

}  // namespace morvex::backup
