// Child processes on posix_spawnp, waited for through a pidfd on the runtime's reactor; see
// child_process.hpp. Invariant: every descriptor we create is close-on-exec, so a child started by
// another thread at the same moment inherits none of ours.
// A spawn cannot run code in the child before its exec, so the parent-death signal is set by
// util-linux's setpriv, which then executes the program through the same search path.
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/all_or_first_failure.hpp"
#include "util/ascii.hpp"
#include "util/owned_fd.hpp"

extern char **environ;

namespace morvex::platform {
namespace {

namespace asio = boost::asio;
using util::OwnedFd;

std::string system_error_text(int error) { return std::system_category().message(error); }

// One pipe of a standard stream: the child's end and ours.
struct StreamPipe {
    OwnedFd child_end;
    OwnedFd our_end;
};

// A pipe end that is one of 0, 1 or 2 (possible when the program runs without its own standard
// streams) would be overwritten by the child's dup2 of another stream; both ends move above 2.
Result<OwnedFd> above_standard_streams(int fd) {
    OwnedFd original(fd);
    if (fd > 2) return original;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return make_error(system_error_text(errno));
    return OwnedFd(moved);
}

// `child_reads` tells which end the child gets: the read end for standard input.
Result<StreamPipe> make_stream_pipe(bool child_reads) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return make_error(system_error_text(errno));
    auto read_end = above_standard_streams(ends[0]);
    auto write_end = above_standard_streams(ends[1]);
    if (!read_end) return std::move(read_end).error();
    if (!write_end) return std::move(write_end).error();
    if (child_reads) return StreamPipe{std::move(read_end).value(), std::move(write_end).value()};
    return StreamPipe{std::move(write_end).value(), std::move(read_end).value()};
}

// The inherited environment with the spec's variables set over it.
std::vector<std::string> child_environment(const std::vector<EnvironmentVariable> &added) {
    std::vector<std::string> entries;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto &[added_name, value] : added) replaced = replaced || added_name == name;
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto &[name, value] : added) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char *> null_terminated(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto &text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Whether execvp would find something to run for `program`: an executable regular file at that
// path when it holds a slash, else of that name in one of PATH's directories (an empty entry is the
// working directory); otherwise the error it would give.
Result<void> found_on_path(const std::string &program) {
    std::vector<std::string> candidates;
    if (program.find('/') != std::string::npos) {
        candidates.push_back(program);
    } else {
        const char *path = std::getenv("PATH");
        const std::string_view directories = path != nullptr ? path : "/bin:/usr/bin";
        for (std::size_t start = 0; start <= directories.size();) {
            const std::size_t end = std::min(directories.find(':', start), directories.size());
            const std::string_view directory = directories.substr(start, end - start);
            candidates.push_back(directory.empty() ? program : std::string(directory) + "/" + program);
            start = end + 1;
        }
    }
    int error = ENOENT;
    for (const auto &candidate : candidates) {
        struct stat status {};
        if (::stat(candidate.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (::access(candidate.c_str(), X_OK) == 0) return runtime::ok();
        error = EACCES;
    }
    return make_error(system_error_text(error));
}

// The program to start and its argument vector, so that the child gets SIGTERM when the thread that
// started it ends (with the whole program, also when that is killed): a backup tool must not run
// on against the server for a program that is gone. Without setpriv the program starts directly.
struct Launch {
    std::string program;
    std::vector<std::string> argv;
};
Result<Launch> ending_with_parent(const ChildSpec &spec) {
    // setpriv would report a program it cannot find only on the child's standard error.
    if (auto found = found_on_path(spec.program); !found) return std::move(found).error();
    std::vector<std::string> argv{spec.program};
    argv.insert(argv.end(), spec.arguments.begin(), spec.arguments.end());
    if (!found_on_path("setpriv")) return Launch{spec.program, std::move(argv)};
    std::vector<std::string> wrapped{"setpriv", "--pdeathsig", "TERM", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return Launch{"setpriv", std::move(wrapped)};
}

class SpawnSettings {
public:
    SpawnSettings() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings &) = delete;
    SpawnSettings &operator=(const SpawnSettings &) = delete;

    // The child starts with an empty signal mask and every signal at its default: an ignored
    // SIGPIPE would be inherited across exec and make a tool write on into a closed pipe.
    int reset_signals() {
        sigset_t none;
        sigset_t every;
        ::sigemptyset(&none);
        ::sigfillset(&every);
        ::sigdelset(&every, SIGKILL);
        ::sigdelset(&every, SIGSTOP);
        if (int error = ::posix_spawnattr_setsigmask(&attributes_, &none)) return error;
        if (int error = ::posix_spawnattr_setsigdefault(&attributes_, &every)) return error;
        return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    int give_stream(int fd, int stream) { return ::posix_spawn_file_actions_adddup2(&actions_, fd, stream); }
    int close_the_rest() { return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3); }

    const posix_spawn_file_actions_t *actions() const { return &actions_; }
    const posix_spawnattr_t *attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// A text passed to exec ends at its first NUL: a name cut short there could name something else.
bool cut_short_by_exec(const ChildSpec &spec) {
    if (util::holds_nul(spec.program)) return true;
    for (const auto &argument : spec.arguments)
        if (util::holds_nul(argument)) return true;
    for (const auto &[name, value] : spec.environment)
        if (util::holds_nul(name) || util::holds_nul(value)) return true;
    return false;
}

// pidfd_open has no glibc wrapper before 2.36's <sys/pidfd.h>; the descriptor is close-on-exec.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

ChildExit exit_from_status(int status) {
    if (WIFEXITED(status)) return ChildExit{WEXITSTATUS(status), 0};
    return ChildExit{std::nullopt, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

struct ChildProcess::Handles {
    std::optional<Pipe> stdin_pipe;
    std::optional<Pipe> stdout_pipe;
    std::optional<Pipe> stderr_pipe;
    Pipe exit_notice;  // the pidfd: readable once the child has exited
    bool reaped = false;
};

ChildProcess::ChildProcess(std::unique_ptr<Handles> handles, pid_t pid) : handles_(std::move(handles)), pid_(pid) {}

ChildProcess::ChildProcess(ChildProcess &&other) noexcept
    : handles_(std::move(other.handles_)), pid_(std::exchange(other.pid_, -1)) {}

ChildProcess::~ChildProcess() {
    if (!handles_ || handles_->reaped) return;
    // The child keeps running; it is reaped once it exits, on the runtime, by nobody's task.
    auto notice = std::make_shared<Pipe>(std::move(handles_->exit_notice));
    const pid_t pid = pid_;
    notice->async_wait(Pipe::wait_read, [notice, pid](const boost::system::error_code &) {
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
    });
}

Result<ChildProcess> ChildProcess::spawn(const ChildSpec &spec, const asio::any_io_executor &executor) {
    // A kernel without pidfds (before 5.3) could not let the exit be awaited without a thread.
    if (OwnedFd probe(open_pidfd(::getpid())); probe.get() < 0) return make_error(system_error_text(errno));
    if (cut_short_by_exec(spec))
        return make_error("an argument or environment value contains a NUL character (U+0000)");
    SpawnSettings settings;
    if (int error = settings.reset_signals()) return make_error(system_error_text(error));

    const std::array<std::pair<ChildStream, bool>, 3> streams{
        {{spec.stdin_stream, true}, {spec.stdout_stream, false}, {spec.stderr_stream, false}}};
    std::array<std::optional<StreamPipe>, 3> pipes;
    for (int stream = 0; stream < 3; ++stream) {
        if (streams[stream].first != ChildStream::pipe) continue;
        auto made = make_stream_pipe(streams[stream].second);
        if (!made) return std::move(made).error();
        pipes[stream] = std::move(made).value();
        if (int error = settings.give_stream(pipes[stream]->child_end.get(), stream))
            return make_error(system_error_text(error));
    }
    if (int error = settings.close_the_rest()) return make_error(system_error_text(error));

    auto launch = ending_with_parent(spec);
    if (!launch) return std::move(launch).error();
    auto argv = null_terminated(launch->argv);
    auto environment_texts = child_environment(spec.environment);
    auto envp = null_terminated(environment_texts);

    pid_t pid = -1;
    if (int error = ::posix_spawnp(&pid, launch->program.c_str(), settings.actions(), settings.attributes(),
                                   argv.data(), envp.data()))
        return make_error(system_error_text(error));

    auto handles = std::make_unique<Handles>(Handles{{}, {}, {}, Pipe(executor), false});
    const int pidfd = open_pidfd(pid);
    // Only running out of descriptors gets here (the kernel was checked before the start); the
    // child runs on unwatched, and the caller learns the start went wrong.
    if (pidfd < 0) return make_error(system_error_text(errno));
    handles->exit_notice.assign(pidfd);
    std::array<std::optional<Pipe> *, 3> ours{&handles->stdin_pipe, &handles->stdout_pipe, &handles->stderr_pipe};
    for (int stream = 0; stream < 3; ++stream) {
        if (!pipes[stream]) continue;
        pipes[stream]->child_end.reset();
        ours[stream]->emplace(executor, pipes[stream]->our_end.release());
    }
    return ChildProcess(std::move(handles), pid);
}

bool program_not_found(const Error &spawn_failure) { return spawn_failure.message == system_error_text(ENOENT); }

std::optional<Pipe> ChildProcess::take_stdin() { return std::exchange(handles_->stdin_pipe, std::nullopt); }
std::optional<Pipe> ChildProcess::take_stdout() { return std::exchange(handles_->stdout_pipe, std::nullopt); }
std::optional<Pipe> ChildProcess::take_stderr() { return std::exchange(handles_->stderr_pipe, std::nullopt); }

asio::awaitable<Result<ChildExit>> ChildProcess::wait() {
    if (handles_->reaped) co_return make_error("the child process was already waited for");
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            handles_->reaped = true;
            handles_->exit_notice.close();
            co_return exit_from_status(status);
        }
        if (done < 0 && errno != EINTR) {
            const int error = errno;
            handles_->reaped = true;
            co_return make_error(system_error_text(error));
        }
        if (done == 0) {
            auto [error] = co_await handles_->exit_notice.async_wait(Pipe::wait_read,
                                                                     asio::as_tuple(asio::use_awaitable));
            if (error) co_return make_error(error.message());
        }
    }
}

namespace {

// Reads to the end of the stream or its first read error, handing each piece to `take`.
template <class Take>
asio::awaitable<void> read_all(Pipe &pipe, Take take) {
    std::array<char, std::size_t{64} * 1024> buffer{};
    for (;;) {
        auto [error, count] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        take(std::string_view(buffer.data(), count));
        if (error) co_return;
    }
}

// Gives "" once the stream (when piped) has been read to its end.
asio::awaitable<Result<std::string>> discard_stream(std::optional<Pipe> pipe) {
    if (pipe) co_await read_all(*pipe, [](std::string_view) {});
    co_return std::string();
}

// The stream's kept text, or "" when the stream was not piped.
asio::awaitable<Result<std::string>> keep_stream(std::optional<Pipe> pipe, BoundedOutput kept) {
    if (!pipe) co_return std::string();
    co_await read_all(*pipe, [&kept](std::string_view bytes) { kept.append(bytes); });
    kept.finish();
    co_return kept.text();
}

asio::awaitable<Result<ChildExit>> wait_for(ChildProcess &child) { co_return co_await child.wait(); }

}  // namespace

asio::awaitable<std::string> read_to_end(Pipe &pipe) {
    std::string bytes;
    co_await read_all(pipe, [&bytes](std::string_view piece) { bytes.append(piece); });
    co_return bytes;
}

asio::awaitable<Result<FinishedChild>> drain_and_wait(ChildProcess &child, BoundedOutput errors) {
    auto joined = co_await runtime::all_or_first_failure(
        discard_stream(child.take_stdout()), keep_stream(child.take_stderr(), std::move(errors)), wait_for(child));
    if (!joined) co_return std::move(joined).error();
    auto &[discarded, stderr_bytes, exit] = joined.value();
    co_return FinishedChild{exit, std::move(stderr_bytes)};
}

}  // namespace morvex::platform
