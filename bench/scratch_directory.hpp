// A directory of a bench's own under the system's temporary directory, for its database files and
// CSV texts. Invariant: it exists from construction until the object ends, then it is removed with
// everything in it, whether the bench succeeded or threw.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace morvex::bench {

class ScratchDirectory {
public:
    // `prefix`: the start of the directory's name, a random suffix follows. Throws
    // std::runtime_error when it cannot be made.
    explicit ScratchDirectory(const std::string &prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory " + pattern);
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;

    // The path of `name` inside the directory, as text.
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace morvex::bench
