// embed_assets <dist-dir> <output-dir>: turns the web build's output into sources that carry it
// inside the program: <output-dir>/brotli/<n>.br, web_assets.S and web_assets.cpp.
// Invariant: the sources are written only after every Brotli file they refer to is complete.
#include "asset_table.hpp"
#include "file_io.hpp"
#include "generated_sources.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using namespace morvex;

namespace {

Result<void> embed_web_build(const fs::path &dist, const fs::path &output) {
    // Files of an earlier build with other names must not linger beside the new ones.
    const fs::path brotli_dir = output / "brotli";
    std::error_code error;
    fs::remove_all(brotli_dir, error);
    if (!error) fs::create_directories(brotli_dir, error);
    if (error) return make_error("cannot prepare " + brotli_dir.string() + ": " + error.message());

    auto table = embed::build_asset_table(dist, fs::absolute(brotli_dir));
    if (!table) return std::move(table).error();
    auto assembler = embed::assembler_source(*table);
    if (!assembler) return std::move(assembler).error();
    if (auto written = embed::write_file(output / "web_assets.S", *assembler); !written) return written;
    return embed::write_file(output / "web_assets.cpp", embed::table_source(*table));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed_assets <dist-dir> <output-dir>\n");
        return 2;
    }
    if (auto embedded = embed_web_build(argv[1], argv[2]); !embedded) {
        std::fprintf(stderr, "embed_assets: %s\n", embedded.message().c_str());
        return 1;
    }
    return 0;
}
