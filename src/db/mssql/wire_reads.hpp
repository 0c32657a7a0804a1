// What libtds read from the wire into a buffer, which db-lib does not keep: a value longer than its
// fixed-size column is cut to the column's size with the rest dropped, and a decimal is widened to
// db-lib's own structure, so the value's length on the wire is gone once the row is read. libtds's
// byte reader is reached through the linker's --wrap of tds_get_n; each read is kept by the buffer
// it filled, on the thread that ran it, with the bytes dropped by the read right after it. A
// sql_variant of one byte (its base type without its property length) is skipped and read as NULL:
// its 4-byte length is seen through the wrap of tds_get_uint, so that skip is told apart.
// Invariant: a read is told of a buffer only when it is the last read into that buffer on this
// thread; one that is no longer known is never guessed.
#pragma once

#include <cstddef>
#include <optional>

namespace morvex::db::mssql {

// One read of libtds into a buffer: the bytes it kept there, and the bytes the next read on the
// same thread skipped without keeping them.
struct WireRead {
    std::size_t kept = 0;
    std::size_t dropped = 0;
};

// The last read libtds made into `buffer` on this thread; none when it is not known (another
// read has taken its place in the record, or the library is not the release whose reads these are).
std::optional<WireRead> last_wire_read(const void *buffer);

// Whether libtds skipped a sql_variant value of one byte on this thread since this was last asked:
// it reads such a value as NULL.
bool took_one_byte_variant();

}  // namespace morvex::db::mssql
