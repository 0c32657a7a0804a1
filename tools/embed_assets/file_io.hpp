// Whole-file reading and writing for the generator, with the operating system's reason on failure.
// Invariant: bytes pass through unchanged (binary mode, no newline translation).
#pragma once

#include "runtime/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace morvex::embed {

Result<std::string> read_file(const std::filesystem::path &path);
Result<void> write_file(const std::filesystem::path &path, std::string_view bytes);

}  // namespace morvex::embed
