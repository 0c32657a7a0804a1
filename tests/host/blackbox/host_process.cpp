// Spawning, announcing and reaping the test host. Invariant: a failed start leaves no child and no
// descriptor behind; the port is taken only from a complete "listening on 127.0.0.1:<port>" line.
#include "host_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

// POSIX leaves this declaration to the program; it is passed on so that the host inherits the
// test's environment.
extern char **environ;

namespace morvex::test_host::blackbox {

namespace {

constexpr std::string_view announcement = "listening on 127.0.0.1:";
// Hang guards only: a sanitizer build starts and stops in well under a second.
constexpr int start_timeout_ms = 60'000;
constexpr auto stop_timeout = std::chrono::seconds(30);

// Reads errno when called, so nothing that may change it belongs between the failing call and this
// one.
std::runtime_error failure(const std::string &what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

// Reads one byte at a time, so nothing after the newline is consumed. The timeout starts again for
// each byte: it limits silence, not the whole line.
std::string read_line(int fd) {
    std::string line;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, start_timeout_ms);
        if (polled == 0) throw std::runtime_error("the test host did not announce its port in time");
        if (polled < 0) {
            if (errno == EINTR) continue;
            throw failure("poll");
        }
        char byte = 0;
        const ssize_t got = read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw failure("read");
        // End of file is seen only because the constructor closed its own copy of the write end.
        if (got == 0) throw std::runtime_error("the test host exited before announcing its port: \"" + line + "\"");
        if (byte == '\n') return line;
        line.push_back(byte);
    }
}

std::uint16_t port_of(const std::string &line) {
    std::uint16_t port = 0;
    const std::string_view text{line};
    if (text.starts_with(announcement)) {
        const auto digits = text.substr(announcement.size());
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // The whole rest of the line must be a number from 1 to 65535: "70000" overflows, "80x"
        // leaves a character over, and both are refused.
        if (error == std::errc{} && end == digits.data() + digits.size() && port != 0) return port;
    }
    throw std::runtime_error("unexpected first line from the test host: \"" + line + "\"");
}

}  // namespace

HostProcess::HostProcess() {
    int pipe_ends[2];
    // Close-on-exec keeps both original ends out of the host; the dup2 copy on its standard output
    // lacks that flag and survives.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw failure("pipe2");
    stdout_read_ = pipe_ends[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    char path[] = MORVEX_TEST_HOST_PATH;
    char port_flag[] = "--port";
    char any_port[] = "0";
    char *argv[] = {path, port_flag, any_port, nullptr};
    const int spawned = posix_spawn(&pid_, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    // posix_spawn returns its error instead of setting errno, so it is stored there after close(),
    // which could overwrite it.
    if (spawned != 0) {
        pid_ = -1;
        close(stdout_read_);
        errno = spawned;
        throw failure(std::string("posix_spawn ") + path);
    }
    try {
        port_ = port_of(read_line(stdout_read_));
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the child is reaped here.
        stop();
        throw;
    }
}

HostProcess::~HostProcess() { stop(); }

// May be called again: a repeated call sends no signal and answers 0, not the earlier status.
int HostProcess::stop() {
    int status = 0;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto give_up = std::chrono::steady_clock::now() + stop_timeout;
        pid_t reaped = 0;
        while ((reaped = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (reaped == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        // Once reaped, the pid may be reused by the system, so it must not be signalled again.
        pid_ = -1;
    }
    // Closed after the child is gone, so its last writes cannot raise SIGPIPE.
    if (stdout_read_ >= 0) {
        close(stdout_read_);
        stdout_read_ = -1;
    }
    return status;
}

}  // namespace morvex::test_host::blackbox
