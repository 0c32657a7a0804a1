// Child processes; see child_process.hpp.
#include "platform/child_process.hpp"

namespace morvex::platform {

struct ChildProcess::Handles {};

ChildProcess::ChildProcess(std::unique_ptr<Handles> handles, pid_t pid) : handles_(std::move(handles)), pid_(pid) {}
ChildProcess::ChildProcess(ChildProcess &&other) noexcept
    : handles_(std::move(other.handles_)), pid_(std::exchange(other.pid_, -1)) {}
ChildProcess::~ChildProcess() = default;

Result<ChildProcess> ChildProcess::spawn(const ChildSpec &, const boost::asio::any_io_executor &) {
    return make_error("not built yet");
}
std::optional<Pipe> ChildProcess::take_stdin() { return std::nullopt; }
std::optional<Pipe> ChildProcess::take_stdout() { return std::nullopt; }
std::optional<Pipe> ChildProcess::take_stderr() { return std::nullopt; }
boost::asio::awaitable<Result<ChildExit>> ChildProcess::wait() { co_return make_error("not built yet"); }
boost::asio::awaitable<std::string> read_to_end(Pipe &) { co_return std::string(); }
boost::asio::awaitable<Result<FinishedChild>> drain_and_wait(ChildProcess &) { co_return make_error("not built yet"); }

}  // namespace morvex::platform
