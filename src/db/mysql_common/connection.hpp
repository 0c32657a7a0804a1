// Connection: one Connector/C session to a MySQL-family server, opened with the settings every
// statement of the family relies on (TCP only, utf8mb4, found-rows counts, several results on,
// several statements per text off, no LOCAL INFILE, no silent reconnect, no clear-text password).
// Invariant: every call blocks, so it runs on a worker thread, and the handle is closed only on the
// thread that made the last call on it (closing it from elsewhere while a call runs is a use-after-free).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <mysql.h>

#include "db/mysql_common/connect_params.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

struct HandleDeleter {
    void operator()(MYSQL *handle) const noexcept { mysql_close(handle); }
};
using Handle = std::unique_ptr<MYSQL, HandleDeleter>;

struct ResultDeleter {
    void operator()(MYSQL_RES *result) const noexcept { mysql_free_result(result); }
};
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultDeleter>;

// The time Connector/C may spend reaching the server, well inside the pool's 30-second wait.
inline constexpr unsigned connect_timeout_seconds = 20;

class Connection {
public:
    // Connects with `params` (a REQUIRED or VERIFY_IDENTITY session that ended up without TLS is
    // refused). Fails with the forms of errors.hpp.
    static Result<Connection> open(const ConnectParams &params);

    // Runs `sql` (sent with its length, so a NUL does not cut it) and reads every result to its end.
    Result<void> execute(std::string_view sql);
    // The first column of the first row of `sql`'s first result (none when NULL or when there is
    // no row); any further rows and results are read and dropped.
    Result<std::optional<std::string>> query_value(std::string_view sql);

    // The TLS cipher of the session, none when it runs in plain text.
    std::optional<std::string> tls_cipher() const;
    // The server's status flags of its last reply (SERVER_STATUS_*).
    unsigned server_status() const;

private:
    explicit Connection(Handle handle) : handle_(std::move(handle)) {}

    // Reads the current result to its end, dropping its rows.
    Result<void> discard_result();
    // Reads every result after the current one to its end: the session takes no new statement before.
    Result<void> discard_following_results();

    Handle handle_;
};

}  // namespace morvex::db::mysql_common
