// Builds compound files (the container of .xls workbooks) for the tests: version 3 (512-byte
// sectors) or 4 (4096-byte sectors), streams under 4096 bytes in the mini stream as the format
// requires, the rest in regular sectors. Invariant: the output is a complete, valid container;
// tests damage it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::workbook::testing {

struct CompoundStream {
    std::string name;  // ASCII
    std::string content;
};

enum class CompoundVersion { v3, v4 };

std::string make_compound_file(const std::vector<CompoundStream> &streams,
                               CompoundVersion version = CompoundVersion::v3);

// Where make_compound_file put things, read back from its header, for tests that damage them.
std::size_t directory_entry_offset(const std::string &file, std::size_t entry);
std::size_t fat_entry_offset(const std::string &file, std::uint32_t sector);

// Little-endian integers into a byte string, for the tests' binary records.
void put_u16(std::string &out, std::uint16_t value);
void put_u32(std::string &out, std::uint32_t value);
void put_f64(std::string &out, double value);
std::uint32_t get_u32(const std::string &bytes, std::size_t offset);

}  // namespace morvex::workbook::testing
