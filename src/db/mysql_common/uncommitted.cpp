#include "db/mysql_common/uncommitted.hpp"

#include <utility>

namespace morvex::db::mysql_common {

Result<void> begin_uncommitted_transaction(Connection &connection, bool read_only) {
    // A statement behind an executable comment may begin with DDL, whose implicit commit would end a
    // read-only transaction and run outside it: the session itself is made read-only first.
    if (read_only) {
        if (auto session_read_only = connection.execute("SET SESSION TRANSACTION READ ONLY"); !session_read_only)
            return session_read_only;
    }
    return connection.execute(read_only ? "START TRANSACTION READ ONLY" : "START TRANSACTION");
}

boost::asio::awaitable<Result<Rows>> query_uncommitted(const Pool &pool, std::string sql, bool read_only) {
    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    auto session = std::move(lease).value();
    session.mark_for_close();
    auto querying = [&sql, read_only](Connection &connection) -> Result<Rows> {
        if (auto begun = begin_uncommitted_transaction(connection, read_only); !begun) return std::move(begun).error();
        return connection.query(sql);
    };
    co_return co_await session->run(std::move(querying));
}

}  // namespace morvex::db::mysql_common
