// The compound file container: streams read back from the mini stream and from regular sectors, and
// damaged containers (loops, dangling sectors, sizes beyond the file, cut files) refused with a text.
#include <gtest/gtest.h>

#include <functional>

#include "workbook/compound_file.hpp"
#include "workbook/compound_file_writer.hpp"

namespace morvex::workbook::testing {
namespace {

// Makes containers in memory with the tests' writer, reads them through CompoundFile, and compares
// either the bytes or the error text. The read_stream helper folds opening and reading into one
// result, so a test need not know which of the two refused a damaged file. Damage is done to
// copies of a valid container, at offsets the writer's helpers work out from its header.
std::span<const std::byte> bytes_of(const std::string &text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// The bytes are copied into a string of their own, so the result does not depend on the opened
// container, which ends with this function.
Result<std::string> read_stream(const std::string &file, std::string_view name) {
    auto opened = CompoundFile::open(bytes_of(file));
    if (!opened) return std::move(opened).error();
    auto stream = opened->read_stream(name);
    if (!stream) return std::move(stream).error();
    return std::string(reinterpret_cast<const char *>(stream->data()), stream->size());
}

// i * 7 alone repeats every 256 bytes, which would make all 512-byte sectors equal and hide a
// wrong sector order. Adding i / 251 shifts the pattern as it goes on.
std::string patterned(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + i / 251);
    return text;
}

TEST(CompoundFile, ReadsSmallAndLargeStreamsByNameWhateverTheCase) {
    // 100 bytes lie in the mini stream, while 9000 need regular sectors: 18 of 512 bytes or 3 of
    // 4096.
    const auto small = patterned(100);
    const auto large = patterned(9000);
    for (auto version : {CompoundVersion::v3, CompoundVersion::v4}) {
        const auto file = make_compound_file({{"Small", small}, {"Workbook", large}, {"Empty", ""}}, version);
        EXPECT_EQ(read_stream(file, "small").value(), small);
        EXPECT_EQ(read_stream(file, "WORKBOOK").value(), large);
        EXPECT_EQ(read_stream(file, "Empty").value(), "");
        auto missing = read_stream(file, "Book");
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.message(), "The compound file holds no stream named Book");
    }
}

// Past about 7 MB the allocation table needs more sectors than the header lists.
TEST(CompoundFile, ReadsStreamsWhoseTableGoesOnInExtensionSectors) {
    // 9 MiB fill 18,432 sectors of 512 bytes. At 128 entries a sector the table comes to 146
    // sectors, more than the 109 the header can list.
    const auto large = patterned(std::size_t{9} * 1024 * 1024);
    const auto file = make_compound_file({{"Workbook", large}, {"Small", "tail"}});
    ASSERT_NE(get_u32(file, 0x48), 0u);  // extension sectors in use
    EXPECT_EQ(read_stream(file, "Workbook").value(), large);
    EXPECT_EQ(read_stream(file, "Small").value(), "tail");
}

TEST(CompoundFile, RefusesDamagedContainers) {
    const auto file = make_compound_file({{"Workbook", patterned(9000)}});
    // Entry 0 is the root, so the first stream is entry 1.
    const auto large_entry = directory_entry_offset(file, 1);
    const auto first_sector = get_u32(file, large_entry + 0x74);
    // Overwrites four bytes in place; the length stays the same, so offsets worked out from the
    // undamaged file still hold.
    auto patch_u32 = [](std::string &bytes, std::size_t at, std::uint32_t value) {
        std::string raw;
        put_u32(raw, value);
        bytes.replace(at, 4, raw);
    };
    // The loop comes from an entry that names its own sector. In the last case the cut falls
    // before the directory, and the allocation table, which lies behind it, is lost as well.
    const std::vector<std::tuple<const char *, std::function<void(std::string &)>, const char *>> cases{
        {"a chain that loops", [&](std::string &f) { patch_u32(f, fat_entry_offset(f, first_sector), first_sector); },
         "The compound file is damaged: a sector chain loops"},
        {"a chain that leaves the table",
         [&](std::string &f) { patch_u32(f, fat_entry_offset(f, first_sector), 0x00FFFFFF); },
         "The compound file is damaged: a sector chain points outside its table"},
        {"a size far beyond the file", [&](std::string &f) { patch_u32(f, large_entry + 0x78, 0xFFFFFFF0); },
         "The compound file is damaged: a stream is longer than its sectors"},
        {"an unknown sector size", [&](std::string &f) { f[0x1E] = 20; },
         "The compound file is damaged: unsupported sector size 2^20"},
        {"a cut header", [&](std::string &f) { f.resize(300); },
         "The compound file is damaged: the header is cut short"},
        {"a directory cut off", [&](std::string &f) { f.resize(directory_entry_offset(f, 0) - 100); },
         "The compound file is damaged: an allocation sector lies outside the file"},
    };
    for (const auto &[label, damage, expected] : cases) {
        // Each case starts from a fresh copy, so damage does not add up.
        auto damaged = file;
        damage(damaged);
        auto read = read_stream(damaged, "Workbook");
        ASSERT_FALSE(read.ok()) << label;
        EXPECT_EQ(read.message(), expected) << label;
    }
}

TEST(CompoundFile, EveryCutOfAContainerFailsWithAText) {
    const auto file = make_compound_file({{"Small", patterned(700)}, {"Workbook", patterned(5000)}});
    // A step of 37 is no divisor of the sector sizes, so the cuts fall at many places within a
    // sector as well as in different sectors.
    for (std::size_t cut = 0; cut < file.size(); cut += 37) {
        auto small = read_stream(file.substr(0, cut), "Small");
        auto large = read_stream(file.substr(0, cut), "Workbook");
        // One failure of the two is enough: a cut may leave one stream readable, but never both.
        EXPECT_FALSE(small.ok() && large.ok()) << "cut at " << cut;
    }
    EXPECT_EQ(read_stream("plain text", "Workbook").message(), "Not a compound file");
}

}  // namespace
}  // namespace morvex::workbook::testing
