// The table of served files as the generator builds it from the web build's output directory:
// each file's served path and Brotli form on disk, and the script hashes of the policy.
// Invariant: files are in ascending path order and the table holds every regular file of the
// directory, nothing else.
#pragma once

#include "runtime/result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::embed {

struct TableFile {
    std::string path;                   // "/index.html", "/assets/index-<hash>.js", ...
    std::filesystem::path brotli_file;  // its compressed bytes, written by build_asset_table
    std::size_t brotli_size;
};

struct TableDocument {
    std::string path;
    std::vector<std::string> script_hashes;  // one per inline script, in document order
};

struct AssetTable {
    std::vector<TableFile> files;
    std::vector<std::string> script_hashes;  // one per ".js" file, in file order
    std::vector<TableDocument> documents;    // one per ".html" file, in file order
};

// Reads every file under `dist`, writes its Brotli form into `brotli_dir` and hashes its scripts.
Result<AssetTable> build_asset_table(const std::filesystem::path &dist, const std::filesystem::path &brotli_dir);

}  // namespace morvex::embed
