// TemporaryFile: a new file under a random name (a prefix and six letters and digits) in a given
// directory, open for reading and writing, that either takes another file's place by a rename or
// is deleted. Invariant: the name was created by us (O_EXCL), and a file not renamed away never
// outlives its holder.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "runtime/result.hpp"

namespace morvex::util {

class TemporaryFile {
public:
    // Created with mode 0600; a name that is taken is replaced by a fresh draw.
    static Result<TemporaryFile> create(const std::filesystem::path &directory, std::string_view prefix);
    // Whether `file_name` has the form create() gives with `prefix`: it and six letters and digits.
    static bool is_name_of_form(std::string_view file_name, std::string_view prefix);

    TemporaryFile(TemporaryFile &&other) noexcept;
    TemporaryFile &operator=(TemporaryFile &&other) noexcept;
    ~TemporaryFile();

    const std::filesystem::path &path() const noexcept { return path_; }
    int descriptor() const noexcept { return fd_; }

    std::error_code write_all(std::string_view bytes);
    // Flushes the contents through to the storage device.
    std::error_code flush();
    std::error_code close();
    // Moves the file onto `target`, replacing it; afterwards nothing is deleted on release.
    std::error_code rename_to(const std::filesystem::path &target);

private:
    TemporaryFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    void release() noexcept;

    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace morvex::util
