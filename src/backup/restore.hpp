// Restoring a backup into one database of an open connection: psql (fed the script in restricted
// mode, so the script's own client commands never run) or pg_restore for the PostgreSQL kinds, mysql
// fed the dump on its standard input for the MySQL family, a checked file replacement for SQLite.
// Invariant: only the SQLite branch touches the open connection, and it reopens it after every
// replacement that ran to its end, successful or not.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool_manager.hpp"
#include "platform/child_process.hpp"
#include "records/backup_requests.hpp"

namespace morvex::backup {

// The tool a PostgreSQL backup is restored with, and pg_restore's format flag when one applies.
struct RestoreTool {
    std::string program;
    std::optional<std::string> format_flag;

    friend bool operator==(const RestoreTool &, const RestoreTool &) = default;
};

// psql for "plain"; pg_restore with -Fc, -Ft or -Fd for "custom", "tar" or "directory", whatever
// the path's name. Any other format ("auto") looks at the backup itself: pg_restore, recognising
// the kind on its own, for a directory, a custom archive or a tar file; psql for anything else,
// also a path that is missing or cannot be read (psql's opening then answers). Comparisons are exact.
RestoreTool choose_restore_tool(std::string_view format, const std::string &input_path);

// Answers "Restore completed", or fails with the restore's error text.
db::Task<std::string> restore_database(db::PoolManager &pool, records::RestoreRequest request);

// A change of the bytes on their way into a tool: called with each piece read, and once more with
// an empty piece and `at_end` set when the dump has ended.
using InputFilter = std::function<std::string(std::string_view bytes, bool at_end)>;

// Writes `prefix`, then `dump` passed through `filter` (when given), into a tool's standard input,
// then closes both. Gives the bytes read from the dump, or the first read or write error's text.
boost::asio::awaitable<Result<std::uint64_t>> feed_tool_stdin(platform::Pipe dump, platform::Pipe input,
                                                              std::string prefix, InputFilter filter);

// Copies `dump` into mysql's standard input through one 8 KiB buffer, then closes both, so mysql
// sees the end of its input. Gives the bytes copied, or the first read or write error's text.
boost::asio::awaitable<Result<std::uint64_t>> feed_mysql_stdin(platform::Pipe dump, platform::Pipe input);

}  // namespace morvex::backup
