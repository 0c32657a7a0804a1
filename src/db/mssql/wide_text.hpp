// db-lib's reading of wide text (nchar, nvarchar, ntext, and the names and messages of TDS 7) from
// UTF-16LE into UTF-8. db-lib converts through iconv, and iconv refuses a code unit that is half of
// a surrogate pair without its other half (what SELECT NCHAR(55296) returns): db-lib then puts '?'
// in its place, or drops a half that ends the value, and reports the conversion as an error. Its
// calls to iconv are wrapped at link time; the wrapper converts UTF-16LE to UTF-8 here instead and
// passes every other conversion on unchanged.
// Invariant: every code unit of a value gives a character: a pair its code point, an unpaired half
// U+FFFD; a pair split between two of db-lib's chunks is still joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvex::db::mssql {

struct Utf16Conversion {
    std::size_t consumed = 0;       // input bytes
    std::size_t written = 0;        // output bytes
    std::size_t replaced = 0;       // U+FFFD written for unpaired halves
    bool output_full = false;       // stopped before a character the output had no room for
    bool input_incomplete = false;  // stopped before a character whose rest is not in the input yet
};

// Converts whole characters of `units` into `out` until either ends. Unless `ends_value`, a high
// half or an odd byte at the end of the input is left unconsumed for the next chunk to complete;
// when the value ends there, it becomes U+FFFD.
Utf16Conversion utf16le_to_utf8(std::span<const std::uint8_t> units, std::span<char> out, bool ends_value);

}  // namespace morvex::db::mssql
