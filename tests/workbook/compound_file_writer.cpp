// The tests' compound file writer. Sector numbers start after the header's sector; the allocation
// table's own sectors come after the streams, listed in the header and then in extension sectors.
#include "workbook/compound_file_writer.hpp"

#include <bit>

namespace morvex::workbook::testing {
namespace {

// Lays out a compound file front to back in memory. Stream contents go first, short ones gathered
// in a mini stream, then the mini stream itself, its table and the directory, each stored as a
// chain of sectors. The allocation table is sized last, since it must describe what came before as
// well as itself, and the header is put in front once the positions are known. The offset helpers
// at the end read those positions back from the finished bytes.
constexpr std::size_t mini_size = 64;
// These markers stand in a table where the number of a next sector would be, so a real sector
// number must stay below them.
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t free_sector = 0xFFFFFFFF;
constexpr std::uint32_t fat_sector = 0xFFFFFFFD;
constexpr std::uint32_t extension_sector = 0xFFFFFFFC;

// Until the table itself is written, fat[n] describes the sector numbered n in data, so the two
// must grow together.
struct Sectors {
    std::size_t sector_size;
    std::string data;
    std::vector<std::uint32_t> fat;

    // Pads the content to whole units, adds it to the area and links its units in the table. With
    // 1000 bytes, units of 512 and three units already there, it returns 3 and adds the entries 4
    // and end_of_chain.
    std::uint32_t append_chain(std::string content, std::size_t unit, std::vector<std::uint32_t> &table,
                               std::string &area) {
        // Empty content takes no unit, and its start is the end marker itself.
        if (content.empty()) return end_of_chain;
        content.resize((content.size() + unit - 1) / unit * unit, '\0');
        const auto first = static_cast<std::uint32_t>(area.size() / unit);
        const auto count = content.size() / unit;
        for (std::size_t i = 0; i < count; ++i)
            table.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1 : end_of_chain);
        area += content;
        return first;
    }
    std::uint32_t regular(std::string content) { return append_chain(std::move(content), sector_size, fat, data); }
};

std::string directory_entry(const std::string &name, std::uint8_t type, std::uint32_t right, std::uint32_t child,
                            std::uint32_t start, std::uint32_t size) {
    std::string entry(128, '\0');
    // Writing every second byte turns ASCII into UTF-16. Names stop at 31 characters to leave room
    // for the terminator in the 64 bytes.
    for (std::size_t i = 0; i < name.size() && i < 31; ++i) entry[i * 2] = name[i];
    // The length is in bytes and counts the terminator: Small gives (5 + 1) * 2 = 12.
    entry[0x40] = static_cast<char>((std::min<std::size_t>(name.size(), 31) + 1) * 2);
    entry[0x42] = static_cast<char>(type);
    entry[0x43] = 1;  // black
    std::string tail;
    put_u32(tail, free_sector);  // left sibling
    put_u32(tail, right);
    put_u32(tail, child);
    entry.replace(0x44, 12, tail);
    tail.clear();
    put_u32(tail, start);
    put_u32(tail, size);
    entry.replace(0x74, 8, tail);
    return entry;
}

}  // namespace

void put_u16(std::string &out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// The low half goes first: 0x12345678 is written as 78 56 34 12.
void put_u32(std::string &out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

void put_f64(std::string &out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    put_u32(out, static_cast<std::uint32_t>(bits & 0xFFFFFFFF));
    put_u32(out, static_cast<std::uint32_t>(bits >> 32));
}

std::uint32_t get_u32(const std::string &bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // Works from the highest byte down. The cast to unsigned char keeps bytes above 127 from being
    // sign-extended, and at() throws if the four bytes run past the end.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

std::string make_compound_file(const std::vector<CompoundStream> &streams, CompoundVersion version) {
    const std::size_t sector_size = version == CompoundVersion::v4 ? 4096 : 512;
    // The last slot of an extension sector links to the next one, which leaves 127 or 1023 for the
    // list.
    const std::size_t slots_per_extension = sector_size / 4 - 1;
    Sectors sectors{sector_size, {}, {}};
    std::string mini_stream;
    std::vector<std::uint32_t> mini_fat;
    std::string directory;
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const auto &stream = streams[i];
        const auto start = stream.content.size() < 4096
                               ? sectors.append_chain(stream.content, mini_size, mini_fat, mini_stream)
                               : sectors.regular(stream.content);
        // Stream i has directory number i + 1, so its right sibling is i + 2. The entries thus
        // form a plain list instead of a balanced tree.
        const auto right = i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : free_sector;
        entries.push_back(directory_entry(stream.name, 2, right, free_sector, start,
                                          static_cast<std::uint32_t>(stream.content.size())));
    }
    // Has to wait until the loop has gathered all short streams, because later additions would not
    // reach the stored copy.
    const auto mini_start = sectors.regular(mini_stream);
    std::string mini_fat_bytes;
    for (auto next : mini_fat) put_u32(mini_fat_bytes, next);
    const auto mini_fat_start = sectors.regular(mini_fat_bytes);
    // Made after the stream entries because it needs the mini stream's start and size, but placed
    // first, as entry 0.
    directory += directory_entry("Root Entry", 5, free_sector, streams.empty() ? free_sector : 1, mini_start,
                                 static_cast<std::uint32_t>(mini_stream.size()));
    for (const auto &entry : entries) directory += entry;
    const auto directory_start = sectors.regular(directory);

    // The table must also cover its own sectors and, past 109 of them, the extension sectors that
    // list the rest (a sector's worth but the last slot, which points to the next).
    std::size_t fat_sectors = 1;
    std::size_t extension_sectors = 0;
    // Adding a table sector also adds an entry to cover, so the count grows until it fits. With
    // 128 sectors in use one table sector holds 128 entries but needs 129; two hold 256 and need
    // 130.
    for (;;) {
        extension_sectors = fat_sectors > 109 ? (fat_sectors - 109 + slots_per_extension - 1) / slots_per_extension : 0;
        if (fat_sectors * (sector_size / 4) >= sectors.fat.size() + fat_sectors + extension_sectors) break;
        ++fat_sectors;
    }
    // Taken before the table's own entries are added: the size at this point is the number of the
    // first sector behind the directory.
    const auto first_fat = static_cast<std::uint32_t>(sectors.fat.size());
    const auto first_extension = first_fat + static_cast<std::uint32_t>(fat_sectors);
    for (std::size_t i = 0; i < fat_sectors; ++i) sectors.fat.push_back(fat_sector);
    for (std::size_t i = 0; i < extension_sectors; ++i) sectors.fat.push_back(extension_sector);
    // Fills the last table sector, so that the sectors written next start on a boundary.
    sectors.fat.resize(fat_sectors * (sector_size / 4), free_sector);
    for (auto next : sectors.fat) put_u32(sectors.data, next);
    for (std::size_t e = 0; e < extension_sectors; ++e) {
        for (std::size_t slot = 0; slot < slots_per_extension; ++slot) {
            // The list goes on after the header's 109 places: slot 0 of the first extension sector
            // is table sector 109, counted from 0.
            const auto listed = 109 + e * slots_per_extension + slot;
            put_u32(sectors.data, listed < fat_sectors ? first_fat + static_cast<std::uint32_t>(listed) : free_sector);
        }
        put_u32(sectors.data,
                e + 1 < extension_sectors ? first_extension + static_cast<std::uint32_t>(e) + 1 : end_of_chain);
    }

    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.resize(0x18, '\0');
    put_u16(header, 0x3E);
    put_u16(header, version == CompoundVersion::v4 ? 4 : 3);
    put_u16(header, 0xFFFE);
    // Sector sizes are stored as powers of two: 12 for 4096, 9 for 512, and 6 below for the 64
    // bytes of mini_size.
    put_u16(header, version == CompoundVersion::v4 ? 12 : 9);
    put_u16(header, 6);
    // The fields from here on are found by position alone, so their order fixes their offsets: the
    // directory start lands at 0x30, the extension count at 0x48 and the first table sector at
    // 0x4C.
    header.resize(0x2C, '\0');
    put_u32(header, static_cast<std::uint32_t>(fat_sectors));
    put_u32(header, directory_start);
    put_u32(header, 0);
    put_u32(header, 4096);
    put_u32(header, mini_fat_start);
    put_u32(header, static_cast<std::uint32_t>((mini_fat_bytes.size() + sector_size - 1) / sector_size));
    put_u32(header, extension_sectors > 0 ? first_extension : end_of_chain);
    put_u32(header, static_cast<std::uint32_t>(extension_sectors));
    for (std::size_t i = 0; i < 109; ++i)
        put_u32(header, i < fat_sectors ? first_fat + static_cast<std::uint32_t>(i) : free_sector);
    header.resize(sector_size, '\0');  // the header takes the place of one sector
    return header + sectors.data;
}

std::size_t directory_entry_offset(const std::string &file, std::size_t entry) {
    // The directory and the allocation table each lie in consecutive sectors in the files made here.
    const std::size_t sector_size = std::size_t{1} << static_cast<unsigned char>(file.at(0x1E));
    // The 1 skips the header's sector. With 512-byte sectors and a directory at sector 18, entry 1
    // lies at 19 * 512 + 128 = 9856.
    return (std::size_t{get_u32(file, 0x30)} + 1) * sector_size + entry * 128;
}

std::size_t fat_entry_offset(const std::string &file, std::uint32_t sector) {
    const std::size_t sector_size = std::size_t{1} << static_cast<unsigned char>(file.at(0x1E));
    // Counts on from the first table sector, four bytes for each entry, which works because the
    // table's sectors follow one another.
    return (std::size_t{get_u32(file, 0x4C)} + 1) * sector_size + std::size_t{sector} * 4;
}

}  // namespace morvex::workbook::testing
