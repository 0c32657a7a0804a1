// Reading the compound file container from memory. Each table and stream is gathered by walking a
// sector chain whose length is bounded by the number of sectors the file really has, so loops,
// dangling sector numbers and declared sizes beyond the file all end as errors.
#include "workbook/compound_file.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "workbook/byte_cursor.hpp"

namespace morvex::workbook {
namespace {

// Opens a container of sectors held in memory and hands out its top-level streams by name. open
// reads the header, then the allocation table, the directory, and finally the mini stream with its
// own table, each step relying on the ones before. Later reads look a name up in the directory and
// follow the stream's chain through one of the two tables. chain lists the sectors and gather
// copies their bytes, for regular and mini sectors alike.
constexpr std::array<unsigned char, 8> signature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t header_size = 512;
constexpr std::size_t directory_entry_size = 128;
constexpr std::size_t mini_sector_size = 64;
// Sector numbers from here up are markers, such as the end of a chain, and not places in the file.
constexpr std::uint32_t max_regular_sector = 0xFFFFFFFA;
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t no_entry = 0xFFFFFFFF;
// The slots start at 0x4C and take 4 bytes each: 76 + 436 = 512, exactly the end of the header.
constexpr std::size_t header_fat_slots = 109;

Error damaged(std::string_view what) { return make_error(fmt::format("The compound file is damaged: {}", what)); }

std::vector<std::uint32_t> as_u32_table(std::span<const std::byte> bytes) {
    std::vector<std::uint32_t> table(bytes.size() / 4);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = load_u32(bytes, i * 4);
    }
    return table;
}

// Only ASCII letters are folded, so other characters must match exactly. The cast to unsigned char
// keeps a byte from 0x80 up from turning into a huge code through sign extension.
bool same_name_ignoring_ascii_case(const std::u16string &stored, std::string_view wanted) {
    auto fold = [](char32_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    return stored.size() == wanted.size() &&
           std::equal(stored.begin(), stored.end(), wanted.begin(),
                      [&](char16_t a, char b) { return fold(a) == fold(static_cast<unsigned char>(b)); });
}

}  // namespace

bool has_compound_file_signature(std::span<const std::byte> bytes) {
    return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

Result<CompoundFile> CompoundFile::open(std::span<const std::byte> bytes) {
    if (!has_compound_file_signature(bytes)) {
        return make_error("Not a compound file");
    }
    // load_u16 and load_u32 check no bounds, so this test has to come before the header fields are
    // read.
    if (bytes.size() < header_size) {
        return damaged("the header is cut short");
    }
    CompoundFile file;
    file.bytes_ = bytes;
    auto sector_shift = load_u16(bytes, 0x1E);
    if (sector_shift != 9 && sector_shift != 12) {
        return damaged(fmt::format("unsupported sector size 2^{}", sector_shift));
    }
    if (load_u16(bytes, 0x20) != 6) {
        return damaged("unsupported mini sector size");
    }
    file.sector_size_ = std::size_t{1} << sector_shift;
    file.mini_cutoff_ = load_u32(bytes, 0x38);
    // Counts the sectors after the header's, a partial last one included: 1,700 bytes in 512-byte
    // sectors leave 1,188, which makes 3.
    const std::size_t sector_count = bytes.size() > file.sector_size_
                                         ? (bytes.size() - file.sector_size_ + file.sector_size_ - 1) /
                                               file.sector_size_
                                         : 0;
    const std::uint32_t fat_sector_count = load_u32(bytes, 0x2C);
    const std::uint32_t first_directory = load_u32(bytes, 0x30);
    const std::uint32_t first_mini_fat = load_u32(bytes, 0x3C);
    std::uint32_t next_difat = load_u32(bytes, 0x44);

    // The allocation table's own sectors: the first 109 listed in the header, the rest in a chain
    // of extension sectors whose last slot points to the next one.
    std::vector<std::uint32_t> fat_sectors;
    // The declared count is capped by what the file can hold, so a false one cannot make the list
    // grow without limit.
    const std::size_t wanted = std::min<std::size_t>(fat_sector_count, sector_count);
    for (std::size_t i = 0; i < header_fat_slots && fat_sectors.size() < wanted; ++i) {
        fat_sectors.push_back(load_u32(bytes, 0x4C + i * 4));
    }
    // The last slot of an extension sector links to the next: 512 bytes hold 128 numbers, of which
    // 127 are table sectors.
    const std::size_t slots_per_sector = file.sector_size_ / 4 - 1;
    for (std::size_t steps = 0; fat_sectors.size() < wanted && next_difat < max_regular_sector; ++steps) {
        // No valid chain has more steps than the file has sectors, so the step count ends a loop.
        if (next_difat >= sector_count || steps >= sector_count) {
            return damaged("the table of allocation sectors points outside the file");
        }
        // Sector 0 starts after the header's sector, so with 512-byte sectors number 2 lies at
        // 1536.
        auto offset = (std::size_t{next_difat} + 1) * file.sector_size_;
        if (offset + file.sector_size_ > bytes.size()) {
            return damaged("the table of allocation sectors is cut short");
        }
        auto sector = bytes.subspan(offset, file.sector_size_);
        for (std::size_t i = 0; i < slots_per_sector && fat_sectors.size() < wanted; ++i) {
            fat_sectors.push_back(load_u32(sector, i * 4));
        }
        next_difat = load_u32(sector, slots_per_sector * 4);
    }
    // The parts must be joined in list order, because a sector's number is its index in the table:
    // with 128 entries per part, sector 130 is entry 2 of the second part.
    for (auto sector : fat_sectors) {
        auto offset = (std::size_t{sector} + 1) * file.sector_size_;
        if (sector >= sector_count || offset + file.sector_size_ > bytes.size()) {
            return damaged("an allocation sector lies outside the file");
        }
        auto part = as_u32_table(bytes.subspan(offset, file.sector_size_));
        file.fat_.insert(file.fat_.end(), part.begin(), part.end());
    }

    // The directory's length is taken from its chain, so the chain is walked once to count the
    // sectors and again by read_chain to copy them.
    auto directory_sectors = file.chain(file.fat_, first_directory);
    if (!directory_sectors) {
        return std::move(directory_sectors).error();
    }
    auto directory = file.read_chain(first_directory, directory_sectors->size() * file.sector_size_);
    if (!directory) {
        return std::move(directory).error();
    }
    const bool version_3 = file.sector_size_ == 512;
    for (std::size_t offset = 0; offset + directory_entry_size <= directory->size(); offset += directory_entry_size) {
        auto raw = std::span<const std::byte>(*directory).subspan(offset, directory_entry_size);
        Entry entry;
        // The name field is 64 bytes long, so a larger stated length is cut before it reaches the
        // fields behind it. Half a unit at the end is ignored.
        auto name_bytes = std::min<std::size_t>(load_u16(raw, 0x40), 64);
        for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
            auto unit = static_cast<char16_t>(load_u16(raw, i));
            if (unit == 0) {
                break;
            }
            entry.name.push_back(unit);
        }
        entry.type = static_cast<std::uint8_t>(raw[0x42]);
        entry.left = load_u32(raw, 0x44);
        entry.right = load_u32(raw, 0x48);
        entry.child = load_u32(raw, 0x4C);
        entry.start = load_u32(raw, 0x74);
        // Writers of the 512-byte-sector version may leave garbage in the size's high half.
        entry.size = version_3 ? load_u32(raw, 0x78) : (std::uint64_t{load_u32(raw, 0x7C)} << 32 | load_u32(raw, 0x78));
        // Every entry is kept, whatever its type, because the left, right and child links are
        // indexes into this list.
        file.entries_.push_back(std::move(entry));
    }
    // Later code calls entries_.front() without a check and relies on this test.
    if (file.entries_.empty() || file.entries_.front().type != 5) {
        return damaged("the root storage is missing");
    }

    const auto &root = file.entries_.front();
    // The root entry's own chain holds the mini stream, the area that small streams are cut from.
    // It lies in regular sectors, so it can be read before the mini table exists.
    if (root.size > 0) {
        auto mini_stream = file.read_chain(root.start, root.size);
        if (!mini_stream) {
            return std::move(mini_stream).error();
        }
        file.mini_stream_ = std::move(*mini_stream);
    }
    // Without a mini table mini_fat_ stays empty, and reading a small stream then ends as an error
    // in chain.
    if (first_mini_fat < max_regular_sector) {
        auto mini_fat_sectors = file.chain(file.fat_, first_mini_fat);
        if (!mini_fat_sectors) {
            return std::move(mini_fat_sectors).error();
        }
        auto mini_fat = file.read_chain(first_mini_fat, mini_fat_sectors->size() * file.sector_size_);
        if (!mini_fat) {
            return std::move(mini_fat).error();
        }
        file.mini_fat_ = as_u32_table(*mini_fat);
    }
    return file;
}

// A start equal to end_of_chain gives an empty list, not an error.
Result<std::vector<std::uint32_t>> CompoundFile::chain(const std::vector<std::uint32_t> &table,
                                                       std::uint32_t start) const {
    std::vector<std::uint32_t> sectors;
    for (auto sector = start; sector != end_of_chain; sector = table[sector]) {
        // This test comes before the loop's step reads table[sector], so each lookup is in range.
        if (sector >= table.size()) {
            return damaged("a sector chain points outside its table");
        }
        // A chain without repeats has at most as many sectors as the table has entries. If entry 0
        // points to 1 and entry 1 back to 0, the third pass stops here.
        if (sectors.size() >= table.size()) {
            return damaged("a sector chain loops");
        }
        sectors.push_back(sector);
    }
    return sectors;
}

// Copies `size` bytes of a chain out of `area`, where sector n starts at (n + skipped_units) *
// unit. Sectors beyond the size are ignored.
Result<std::vector<std::byte>> CompoundFile::gather(const std::vector<std::uint32_t> &table, std::uint32_t start,
                                                    std::uint64_t size, std::span<const std::byte> area,
                                                    std::size_t unit, std::size_t skipped_units) const {
    auto sectors = chain(table, start);
    if (!sectors) {
        return std::move(sectors).error();
    }
    // Tested before the reserve below, so a false size cannot request memory that the chain does
    // not back.
    if (size > sectors->size() * unit) {
        return damaged("a stream is longer than its sectors");
    }
    std::vector<std::byte> out;
    out.reserve(static_cast<std::size_t>(size));
    for (auto sector : *sectors) {
        if (out.size() == size) {
            break;
        }
        auto offset = (std::size_t{sector} + skipped_units) * unit;
        // The last sector gives only what is missing: 1,000 bytes in units of 512 are 512 and then
        // 488.
        auto wanted = std::min<std::size_t>(unit, static_cast<std::size_t>(size) - out.size());
        // Comparing by subtraction avoids an overflow in offset + wanted. A final sector cut short
        // by the file's end is accepted if it still holds the wanted bytes.
        if (offset > area.size() || area.size() - offset < wanted) {
            return damaged("a stream runs past the end of its container");
        }
        auto part = area.subspan(offset, wanted);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

Result<std::vector<std::byte>> CompoundFile::read_chain(std::uint32_t start, std::uint64_t size) const {
    // Regular sector n follows the header, which takes the place of one sector.
    return gather(fat_, start, size, bytes_, sector_size_, 1);
}

Result<std::vector<std::byte>> CompoundFile::read_mini_chain(std::uint32_t start, std::uint64_t size) const {
    // Mini sectors are counted from the start of the mini stream, which has no header to skip.
    return gather(mini_fat_, start, size, mini_stream_, mini_sector_size, 0);
}

// Visits siblings only and never an entry's child, so streams inside nested storages are not
// found. It does not rely on the tree's sort order. The pointer refers into entries_.
const CompoundFile::Entry *CompoundFile::find_top_level(std::string_view name) const {
    // The root's children form a binary tree through their left and right siblings.
    std::vector<bool> seen(entries_.size());
    std::vector<std::uint32_t> pending{entries_.front().child};
    while (!pending.empty()) {
        auto index = pending.back();
        pending.pop_back();
        // Skips absent links, links outside the list and entries already visited, so a damaged
        // tree that loops still ends.
        if (index == no_entry || index >= entries_.size() || seen[index]) {
            continue;
        }
        seen[index] = true;
        const auto &entry = entries_[index];
        // Type 2 is a stream; a storage of the same name is passed over, but its siblings are
        // still searched.
        if (entry.type == 2 && same_name_ignoring_ascii_case(entry.name, name)) {
            return &entry;
        }
        pending.push_back(entry.left);
        pending.push_back(entry.right);
    }
    return nullptr;
}

bool CompoundFile::has_stream(std::string_view name) const { return find_top_level(name) != nullptr; }

Result<std::vector<std::byte>> CompoundFile::read_stream(std::string_view name) const {
    const auto *entry = find_top_level(name);
    if (entry == nullptr) {
        return make_error(fmt::format("The compound file holds no stream named {}", name));
    }
    // Answered before the start sector is looked at, as an empty stream needs no chain.
    if (entry->size == 0) {
        return std::vector<std::byte>{};
    }
    // The header's cutoff chooses the table: with 4096, a stream of 4,095 bytes lies in mini
    // sectors and one of 4,096 in regular ones. The start number means a different place in each.
    if (entry->size < mini_cutoff_) {
        return read_mini_chain(entry->start, entry->size);
    }
    return read_chain(entry->start, entry->size);
}

}  // namespace morvex::workbook
