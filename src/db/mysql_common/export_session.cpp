#include "db/mysql_common/export_session.hpp"

#include <memory>
#include <utility>

#include <boost/asio/post.hpp>

#include "runtime/runtime.hpp"

namespace morvex::db::mysql_common {
namespace {

// Closing a session joins its worker, which may wait on the server's socket: handed to the pool for
// blocking work, so no runtime thread waits for it (inline only when the runtime is gone).
struct CloseOffRuntime {
    void operator()(Session *session) const {
        std::unique_ptr<Session> owned(session);
        if (auto *pool = runtime::blocking_pool()) boost::asio::post(*pool, [owned = std::move(owned)] {});
    }
};

}  // namespace

boost::asio::awaitable<Result<void>> run_on_export_session(const Pool &pool, std::chrono::seconds silence_limit,
                                                           std::function<Result<void>(Connection &)> call) {
    ConnectParams params = pool.family().params;
    params.read_timeout = silence_limit;
    auto opening = Session::open(std::move(params));
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::move(opened).error();
    const std::unique_ptr<Session, CloseOffRuntime> session(std::move(opened).value().release());
    auto running = session->run(std::move(call));
    co_return co_await std::move(running);
}

}  // namespace morvex::db::mysql_common
