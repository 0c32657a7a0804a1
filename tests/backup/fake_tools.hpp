// Stand-ins for the vendor tools: small shell scripts in a scratch directory put first on PATH, each
// recording the arguments and environment it was started with and then writing the standard error
// and exit code a test scripted. Invariant: PATH is restored when the FakeTools object goes; the
// real tools are untouched.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_files.hpp"

namespace morvex::testing {

class FakeTools {
public:
    FakeTools() {
        if (const char *path = std::getenv("PATH")) previous_path_ = path;
        ::setenv("PATH", (dir_.path().string() + ":" + previous_path_).c_str(), 1);
    }
    ~FakeTools() { ::setenv("PATH", previous_path_.c_str(), 1); }
    FakeTools(const FakeTools &) = delete;
    FakeTools &operator=(const FakeTools &) = delete;

    // Installs `name`; it writes `stderr_bytes` to standard error, then runs `extra_script` (shell
    // text of the test's own), then exits with `exit_code`.
    void install(const std::string &name, const std::string &stderr_bytes = {}, int exit_code = 0,
                 const std::string &extra_script = {}) {
        write_bytes(dir_ / (name + ".stderr"), stderr_bytes);
        const std::string base = (dir_ / name).string();
        const std::string script = "#!/bin/sh\n"
                                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                   base +
                                   ".args'\n"
                                   "env -0 > '" +
                                   base +
                                   ".env'\n"
                                   "cat '" +
                                   base + ".stderr' >&2\n" + extra_script + "\nexit " + std::to_string(exit_code) +
                                   "\n";
        write_bytes(dir_ / name, script);
        ::chmod((dir_ / name).c_str(), 0755);
    }

    bool ran(const std::string &name) const { return std::filesystem::exists(dir_ / (name + ".args")); }

    std::vector<std::string> arguments(const std::string &name) const {
        return split_nul(read_bytes(dir_ / (name + ".args")));
    }

    // The variable as the tool saw it; none when it was not set.
    std::optional<std::string> variable(const std::string &name, const std::string &variable) const {
        for (const auto &entry : split_nul(read_bytes(dir_ / (name + ".env"))))
            if (entry.starts_with(variable + "=")) return entry.substr(variable.size() + 1);
        return std::nullopt;
    }

    const std::filesystem::path &directory() const { return dir_.path(); }

private:
    static std::vector<std::string> split_nul(const std::string &bytes) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            parts.push_back(bytes.substr(start, end - start));
        return parts;
    }

    TempDir dir_;
    std::string previous_path_;
};

}  // namespace morvex::testing
