// Walks the web build's output, compresses each file and collects the policy's script hashes.
#include "asset_table.hpp"

#include "brotli_compress.hpp"
#include "file_io.hpp"
#include "inline_scripts.hpp"
#include "policy_source.hpp"

#include <algorithm>
#include <system_error>

namespace morvex::embed {
namespace fs = std::filesystem;
namespace {

// Turns a directory tree into an AssetTable in one pass over a sorted file list. Each file is
// read, compressed and written out before its entry is added, and scripts are hashed from the same
// uncompressed bytes. The first failure ends the build with an error, though Brotli files already
// written stay on disk.
struct SourceFile {
    std::string path;
    fs::path on_disk;
};

Result<std::vector<SourceFile>> list_files(const fs::path &dist) {
    std::error_code error;
    fs::recursive_directory_iterator walk(dist, error);
    std::vector<SourceFile> files;
    // A failed open or step sets the error and ends the walk; the partial list is then discarded.
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (!walk->is_regular_file(error)) continue;
        // The served path is relative to the root with forward slashes: dist/assets/a.js becomes
        // /assets/a.js.
        files.push_back({"/" + walk->path().lexically_relative(dist).generic_string(), walk->path()});
    }
    if (error) return make_error("cannot list " + dist.string() + ": " + error.message());
    // Directory iteration order is unspecified, so sorting is what makes the order and the
    // numbered Brotli names repeatable.
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    return files;
}

Result<std::vector<std::string>> hash_each(const std::vector<std::string_view> &scripts) {
    std::vector<std::string> hashes;
    for (const auto script : scripts) {
        auto hash = sha256_policy_source(script);
        if (!hash) return std::move(hash).error();
        hashes.push_back(std::move(*hash));
    }
    return hashes;
}

}  // namespace

Result<AssetTable> build_asset_table(const fs::path &dist, const fs::path &brotli_dir) {
    auto files = list_files(dist);
    if (!files) return std::move(files).error();
    if (files->empty()) return make_error(dist.string() + " holds no files: has the web interface been built?");

    AssetTable table;
    for (const auto &file : *files) {
        auto bytes = read_file(file.on_disk);
        if (!bytes) return std::move(bytes).error();
        auto compressed = brotli_compress(*bytes);
        if (!compressed) return make_error(file.path + ": " + compressed.message());
        // The number is the file's index in the table, so the name must be formed before the
        // push_back below: the first file gets 0.br.
        fs::path brotli_file = brotli_dir / (std::to_string(table.files.size()) + ".br");
        if (auto written = write_file(brotli_file, *compressed); !written) return std::move(written).error();
        table.files.push_back({file.path, std::move(brotli_file), compressed->size()});

        const auto extension = file.on_disk.extension();
        if (extension == ".js") {
            auto hash = sha256_policy_source(*bytes);
            if (!hash) return std::move(hash).error();
            table.script_hashes.push_back(std::move(*hash));
        } else if (extension == ".html") {
            // The scripts are views into bytes, which must stay alive and unchanged until they are
            // hashed.
            auto hashes = hash_each(inline_scripts(*bytes));
            if (!hashes) return std::move(hashes).error();
            table.documents.push_back({file.path, std::move(*hashes)});
        }
    }
    return table;
}

}  // namespace morvex::embed
