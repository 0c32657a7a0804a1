// Another program with an SQLite file open: a python3 process whose sqlite3 module runs the
// statements it is sent, one a line, in autocommit unless a statement begins a transaction. And the
// sqlite3 shell's reading of a file, read-only so that it never checkpoints a log it finds.
// Invariant: the process is killed and waited for when its holder goes, whatever it still holds.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_run.hpp"

namespace morvex::testing {

class SqliteProcess {
public:
    explicit SqliteProcess(const std::filesystem::path &file) {
        static constexpr const char *script = R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
print("ready", flush=True)
for line in sys.stdin:
    try:
        rows = db.execute(line).fetchall()
        print("".join(str(value) + ";" for row in rows for value in row), flush=True)
    except Exception as error:
        print("error: " + str(error), flush=True)
)";
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> args{"python3", "-c", script, file.string()};
        std::vector<char *> argv;
        for (auto &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        EXPECT_EQ(answer(), "ready") << "python3 with its sqlite3 module must start";
    }
    SqliteProcess(const SqliteProcess &) = delete;
    SqliteProcess &operator=(const SqliteProcess &) = delete;
    ~SqliteProcess() {
        kill();
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
    }

    // The statement's rows, each value followed by ";", or "error: " and the message.
    std::string exec(const std::string &sql) {
        const std::string line = sql + "\n";
        if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "write failed";
        return answer();
    }

    // Ends the process at once, leaving whatever it had open (a log, an open transaction) as it was.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    std::string answer() {
        std::string line;
        for (char c = 0; c != '\n';) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 60'000) != 1 || ::read(output_, &c, 1) != 1) return "no answer: " + line;
            if (c != '\n') line.push_back(c);
        }
        return line;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// What the sqlite3 shell prints for `sql` on the file, opened read-only.
inline std::string sqlite3_shell(const std::filesystem::path &file, const std::string &sql) {
    return run_program({"/usr/bin/sqlite3", "-readonly", file.string(), sql}).output;
}

}  // namespace morvex::testing
