// std::fstream in binary mode; errno names the failure.
#include "file_io.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace morvex::embed {
namespace {

// Reads and writes whole files, turning a stream failure into an error that names the action, the
// path and the errno text. Since errno is read here, callers must come straight from the failed
// operation.
Error file_error(const char *action, const std::filesystem::path &path) {
    return make_error(std::string("cannot ") + action + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return file_error("read", path);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return file_error("read", path);
    return bytes;
}

Result<void> write_file(const std::filesystem::path &path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return file_error("write", path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a late failure such as a full disk shows up in the
    // check below.
    out.close();
    if (!out) return file_error("write", path);
    return runtime::ok();
}

}  // namespace morvex::embed
