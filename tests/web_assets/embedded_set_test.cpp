// The asset table compiled into the program, checked against the web build's output directory it
// was made from: the same files with the same bytes, and every policy hash recomputed here with
// code of the test's own, so a fault of the generator cannot hide behind itself.
#include "shell/asset_set.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using morvex::shell::embedded_assets;

// Compares the embedded asset table with the files on disk in both directions. dist_files reads
// the build output once into a map that the tests share, decompress_one_stream unpacks the
// embedded bytes, and inline_scripts with policy_source recompute the hashes that the table should
// hold. A file that cannot be opened is recorded as a failure and the run goes on.
std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Served path -> bytes of every file of the build's output.
const std::map<std::string, std::string> &dist_files() {
    // Filled on the first call and kept until the program ends, so iterators and references taken
    // from it by the tests stay valid.
    static const auto files = [] {
        std::map<std::string, std::string> files;
        for (const auto &entry : fs::recursive_directory_iterator(MORVEX_WEB_DIST)) {
            if (entry.is_regular_file()) {
                // The key is the path below the output directory with forward slashes and a
                // leading one: assets/a.js becomes /assets/a.js.
                files["/" + entry.path().lexically_relative(MORVEX_WEB_DIST).generic_string()] = read_file(
                    entry.path());
            }
        }
        return files;
    }();
    return files;
}

// The decompressed bytes, or nothing unless the data is exactly one complete Brotli stream.
std::optional<std::string> decompress_one_stream(std::span<const unsigned char> data) {
    BrotliDecoderState *state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::string out;
    std::array<uint8_t, 65536> buffer{};
    const uint8_t *next_in = data.data();
    size_t available_in = data.size();
    // Starts as if output were pending so that the loop runs at least once.
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t *next_out = buffer.data();
        size_t available_out = buffer.size();
        // The decoder moves next_in and available_in forward itself, so each round goes on where
        // the last one stopped, while the output buffer is used again from its start.
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // available_out is the room left over, so the difference is what this round wrote.
        out.append(reinterpret_cast<const char *>(buffer.data()), buffer.size() - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Data cut short ends the loop asking for more input, which is no success; bytes left after a
    // finished stream are refused as well.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

std::string policy_source(const std::string &bytes) {
    std::array<unsigned char, 32> digest{};
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr), 1);
    // 32 digest bytes make 44 base64 characters, and EVP_EncodeBlock adds a terminating zero: 45
    // in all. The string below takes just the 44.
    std::array<unsigned char, 45> base64{};
    EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(size));
    return "'sha256-" + std::string(reinterpret_cast<const char *>(base64.data()), 44) + "'";
}

// Inline scripts read plainly (no quoted '>' in attributes): enough for the documents the build writes.
std::vector<std::string> inline_scripts(const std::string &html) {
    // Tags are searched in a lower-case copy of equal length, so its offsets also fit html, from
    // which the script is cut with its case intact.
    std::string lower = html;
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 could otherwise become.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::vector<std::string> scripts;
    for (auto open = lower.find("<script"); open != std::string::npos; open = lower.find("<script", open + 1)) {
        const auto text = lower.find('>', open) + 1;
        const auto close = lower.find("</script", text);
        const std::string tag = lower.substr(open, text - open);
        // The blank before src keeps an attribute such as data-src from counting as src.
        if (tag.find(" src=") == std::string::npos) scripts.push_back(html.substr(text, close - text));
    }
    return scripts;
}

// Takes a copy, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

bool ends_with(const std::string &text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(EmbeddedWebAssets, HoldsExactlyTheBuiltFilesWithTheirBytes) {
    ASSERT_TRUE(dist_files().contains("/index.html"));
    std::set<std::string> embedded_paths;
    for (const auto &file : embedded_assets().files) {
        const std::string path(file.path);
        EXPECT_TRUE(embedded_paths.insert(path).second) << "listed twice: " << path;
        const auto built = dist_files().find(path);
        if (built == dist_files().end()) {
            ADD_FAILURE() << "not in the build output: " << path;
            // There is no built file to compare with, and the end iterator must not be
            // dereferenced below.
            continue;
        }
        const auto bytes = decompress_one_stream(file.brotli);
        ASSERT_TRUE(bytes) << path << " is not one complete Brotli stream";
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole files.
        EXPECT_TRUE(*bytes == built->second) << path << " differs from the built file";
    }
    // The loop above finds surplus files; this one finds files that were left out.
    for (const auto &[path, bytes] : dist_files()) EXPECT_TRUE(embedded_paths.contains(path)) << "missing: " << path;
}

TEST(EmbeddedWebAssets, AdmitsEveryScriptFileByItsHash) {
    std::vector<std::string> expected;
    for (const auto &[path, bytes] : dist_files()) {
        if (ends_with(path, ".js")) expected.push_back(policy_source(bytes));
    }
    // Without this check two empty lists would agree and the test would prove nothing.
    ASSERT_FALSE(expected.empty());
    const auto &hashes = embedded_assets().script_hashes;
    // Order is ignored but repeats are not: two script files with equal bytes need their hash
    // listed twice.
    EXPECT_EQ(sorted({hashes.begin(), hashes.end()}), sorted(expected));
}

TEST(EmbeddedWebAssets, AdmitsEachInlineScriptOfItsOwnDocument) {
    std::map<std::string, std::vector<std::string>> expected;
    for (const auto &[path, bytes] : dist_files()) {
        if (!ends_with(path, ".html")) continue;
        // Creates the entry even for a document with no inline script, so the embedded table must
        // list that document too, with no hashes.
        auto &hashes = expected[path];
        for (const auto &script : inline_scripts(bytes)) hashes.push_back(policy_source(script));
    }
    ASSERT_EQ(expected["/index.html"].size(), 1u) << "index.html carries exactly one inline script";

    std::map<std::string, std::vector<std::string>> embedded;
    for (const auto &document : embedded_assets().documents) {
        embedded[std::string(document.path)].assign(document.hashes.begin(), document.hashes.end());
    }
    // Unlike the script files, the hashes here must also follow the order of the scripts in the
    // document.
    EXPECT_EQ(embedded, expected);
}

TEST(EmbeddedWebAssets, BootScriptSurvivesTheBuildByteForByte) {
    // The page's unit tests run the script of web/index.html; the policy admits the built one.
    const auto source = inline_scripts(read_file(fs::path(MORVEX_WEB_SOURCE_DIR) / "index.html"));
    const auto built = inline_scripts(dist_files().at("/index.html"));
    // With the count fixed at one, the comparison below cannot pass on two empty lists.
    ASSERT_EQ(source.size(), 1u);
    EXPECT_EQ(built, source);
}

}  // namespace
