// See child_process.hpp.
#include "child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

// Starts a program with its standard output on a pipe, drains that pipe to its end, then reaps the
// child and turns a failed exit into an exception. Apart from that, it reads memory figures from a
// process's /proc status file; both public figures go through one lookup, which signals absence by
// a negative number.
extern char **environ;

namespace morvex::bench {

std::string run_program(const std::vector<std::string> &argv, bool keep,
                        const std::vector<std::string> &extra_environment) {
    std::vector<std::string> arguments = argv;
    std::vector<char *> argument_pointers;
    // Pointers are taken once the copy is complete; growing the vector afterwards would leave them
    // dangling.
    for (auto &argument : arguments) argument_pointers.push_back(argument.data());
    argument_pointers.push_back(nullptr);
    std::vector<std::string> environment = extra_environment;
    std::vector<char *> environment_pointers;
    for (auto &entry : environment) environment_pointers.push_back(entry.data());
    // Extra entries stand ahead of the inherited ones, so a first-match lookup such as glibc's
    // getenv finds the extra value when a name occurs twice.
    for (char **entry = environ; *entry != nullptr; ++entry) environment_pointers.push_back(*entry);
    environment_pointers.push_back(nullptr);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argument_pointers[0], &actions, nullptr, argument_pointers.data(),
                                     environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or read would never answer 0.
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        throw std::runtime_error("cannot start " + argv.front());
    }
    std::string kept;
    std::vector<char> buffer(1 << 20);
    for (ssize_t got; (got = read(ends[0], buffer.data(), buffer.size())) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Output that is not kept is still read, since a full pipe would block the child.
        if (keep) kept.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv.front() + " failed");
    return kept;
}

namespace {

// A "Vm...:" line of the process's status in MB, or a negative number when it has none.
double status_mb(pid_t pid, std::string_view key) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key)) {
            const auto digits = line.find_first_of("0123456789");
            // The kernel gives kB: 131072 kB becomes 128.0 MB.
            return std::stod(line.substr(digits)) / 1024.0;
        }
    }
    return -1;
}

}  // namespace

std::string peak_resident_memory(pid_t pid) {
    const double peak = peak_resident_memory_mb(pid);
    return peak < 0 ? "unknown" : fmt::format("{:.1f} MB", peak);
}

double resident_memory_mb(pid_t pid) { return status_mb(pid, "VmRSS:"); }

double peak_resident_memory_mb(pid_t pid) { return status_mb(pid, "VmHWM:"); }

void reset_peak_resident_memory(pid_t pid) {
    std::ofstream clear(fmt::format("/proc/{}/clear_refs", pid));
    clear << "5";
}

}  // namespace morvex::bench
