// Running programs from tests: a tool such as secret-tool, or this test binary again with one
// hidden (DISABLED_) test selected, for what must happen in a fresh process (a different session
// bus, another instance of the program). Invariant: the child's output is read to the end before
// it is waited for, so a chatty child cannot block.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/environment.hpp"

namespace morvex::testing {

struct ProgramRun {
    int exit_status = -1;  // -1 when it could not start or did not exit normally
    std::string output;    // stdout and stderr together
};

// Runs `argv` (looked up in PATH) with this process's environment plus `environment`, which
// replaces variables of the same name, and feeds it `input` on standard input.
inline ProgramRun run_program(const std::vector<std::string> &argv,
                              const std::map<std::string, std::string> &environment = {},
                              const std::string &input = {}) {
    std::vector<std::string> env_texts = merged_environment(environment);
    std::vector<char *> env_pointers;
    for (auto &text : env_texts) env_pointers.push_back(text.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char *> arg_pointers;
    for (auto &arg : args) arg_pointers.push_back(arg.data());
    arg_pointers.push_back(nullptr);

    ProgramRun run;
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(),
                                       env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned == 0 && !input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    char buffer[4096];
    for (ssize_t count; (count = ::read(out[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, count);
    ::close(out[0]);
    if (spawned != 0) return run;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return run;
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    // Said in the output, which failing tests print, so a crash is not taken for a silent failure.
    if (WIFSIGNALED(status))
        run.output += "\n(" + argv.front() + " ended by signal " + std::to_string(WTERMSIG(status)) + ")\n";
    return run;
}

// Runs the hidden test `suite.DISABLED_name` of this binary in a child process.
inline ProgramRun run_child_test(const std::string &hidden_test,
                                 const std::map<std::string, std::string> &environment = {}) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    return run_program({self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + hidden_test}, environment);
}

}  // namespace morvex::testing
