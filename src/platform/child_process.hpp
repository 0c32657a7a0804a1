// ChildProcess: one outside program started by its bare name from the search path with an argument
// vector (never a shell), the pipes its caller asked for, and a wait for its exit on the runtime.
// Invariant: the child holds no descriptor of ours but its standard streams, starts with SIGPIPE at
// its default and an empty signal mask, gets SIGTERM when the thread that started it ends (so also
// when the program ends, however), and is reaped exactly once; no thread ever blocks on it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "platform/bounded_output.hpp"
#include "runtime/result.hpp"

namespace morvex::platform {

// What each standard stream of the child is: the program's own, or a pipe the caller reads or writes.
enum class ChildStream { inherit, pipe };

using EnvironmentVariable = std::pair<std::string, std::string>;

struct ChildSpec {
    std::string program;                           // found through the search path (PATH)
    std::vector<std::string> arguments;            // argv after argv[0], each passed as it is
    std::vector<EnvironmentVariable> environment;  // set over the inherited environment
    ChildStream stdin_stream = ChildStream::inherit;
    ChildStream stdout_stream = ChildStream::inherit;
    ChildStream stderr_stream = ChildStream::inherit;
};

// How a child ended: its exit code, or none when a signal ended it.
struct ChildExit {
    std::optional<int> code;
    int signal = 0;

    friend bool operator==(const ChildExit &, const ChildExit &) = default;
};

using Pipe = boost::asio::posix::stream_descriptor;

class ChildProcess {
public:
    // Fails with the system's error text (for example "No such file or directory").
    static Result<ChildProcess> spawn(const ChildSpec &spec, const boost::asio::any_io_executor &executor);

    ChildProcess(ChildProcess &&) noexcept;
    ChildProcess &operator=(ChildProcess &&) = delete;
    // A child still running is never killed: it is left to run and reaped in the background.
    ~ChildProcess();

    pid_t pid() const noexcept { return pid_; }

    // The caller's end of a piped stream, once; none when the stream was not piped or was taken.
    std::optional<Pipe> take_stdin();
    std::optional<Pipe> take_stdout();
    std::optional<Pipe> take_stderr();

    // Waits for the exit; once only. Fails with the system's error text.
    boost::asio::awaitable<Result<ChildExit>> wait();

private:
    struct Handles;
    explicit ChildProcess(std::unique_ptr<Handles> handles, pid_t pid);

    std::unique_ptr<Handles> handles_;
    pid_t pid_ = -1;
};

// Whether a failure of `ChildProcess::spawn` means that no program of the name was found, as
// opposed to one that could not be run or a failure of this process's own.
bool program_not_found(const Error &spawn_failure);

// Reads a pipe to its end (or its first read error) and gives the bytes.
boost::asio::awaitable<std::string> read_to_end(Pipe &pipe);

// How a finished child ended and its standard error, as much as `drain_and_wait` kept of it.
struct FinishedChild {
    ChildExit exit;
    std::string stderr_bytes;
};

// Drains the child's standard output (discarded) and standard error (into `errors`, whose text
// the answer holds) at the same time, so a child that writes much to either never stalls and
// never fills memory, then waits for its exit.
boost::asio::awaitable<Result<FinishedChild>> drain_and_wait(ChildProcess &child, BoundedOutput errors = {});

}  // namespace morvex::platform
