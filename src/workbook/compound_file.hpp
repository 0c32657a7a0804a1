// The compound file container (the "structured storage" that holds an .xls workbook's streams):
// reads the sector tables and the directory of a file held in memory and copies out a named stream.
// Invariant: every sector number, chain and size comes from the file and is checked against the
// file's own length before use, so no input makes a read leave the buffer or a chain loop forever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace morvex::workbook {

// True when the bytes start with the compound file signature.
bool has_compound_file_signature(std::span<const std::byte> bytes);

class CompoundFile {
public:
    // Reads the header, the sector allocation tables and the directory. The bytes must outlive
    // the object.
    static Result<CompoundFile> open(std::span<const std::byte> bytes);

    // The contents of the stream `name` directly under the root storage, the name compared
    // without regard to ASCII case as the container itself does.
    Result<std::vector<std::byte>> read_stream(std::string_view name) const;

    bool has_stream(std::string_view name) const;

    struct Entry {
        std::u16string name;
        std::uint8_t type = 0;  // 1 storage, 2 stream, 5 root
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        std::uint32_t child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

private:
    CompoundFile() = default;

    Result<std::vector<std::uint32_t>> chain(const std::vector<std::uint32_t> &table, std::uint32_t start) const;
    // `size` bytes of the chain from `start` through `table`, sector n lying at
    // (n + skipped_units) * unit in `area`.
    Result<std::vector<std::byte>> gather(const std::vector<std::uint32_t> &table, std::uint32_t start,
                                          std::uint64_t size, std::span<const std::byte> area, std::size_t unit,
                                          std::size_t skipped_units) const;
    Result<std::vector<std::byte>> read_chain(std::uint32_t start, std::uint64_t size) const;
    Result<std::vector<std::byte>> read_mini_chain(std::uint32_t start, std::uint64_t size) const;
    const Entry *find_top_level(std::string_view name) const;

    std::span<const std::byte> bytes_;
    std::size_t sector_size_ = 512;
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<Entry> entries_;
    std::vector<std::byte> mini_stream_;
};

}  // namespace morvex::workbook
