#include "db/mssql/wire_reads.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "db/mssql/libtds_fields.hpp"

namespace morvex::db::mssql {
namespace {

// The last reads, each in the slot of its buffer's address: a read into another buffer of the same
// slot replaces it, so a slot tells only of the buffer it names.
struct Slot {
    const void *buffer = nullptr;
    WireRead read;
};
constexpr std::size_t slot_count = 256;
thread_local std::array<Slot, slot_count> slots;
// The slot of the read just before, for the bytes a skip right after it drops; none after a skip.
thread_local Slot *last_filled = nullptr;
// The 4-byte length read just before, when nothing was read after it.
thread_local std::optional<std::uint32_t> last_length;
thread_local bool one_byte_variant = false;

Slot &slot_of(const void *buffer) {
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    return slots[(address ^ (address >> 8) ^ (address >> 16)) % slot_count];
}

void record(const void *buffer, std::size_t bytes) {
    // A sql_variant's reader skips a value shorter than its base type and property length; no
    // other read takes a 4-byte length of 1 and skips that one byte.
    if (buffer == nullptr && bytes == 1 && last_length == 1u) one_byte_variant = true;
    last_length.reset();
    if (buffer == nullptr) {
        // A skip of nothing (such as an empty text pointer) drops nothing of the read before it.
        if (bytes == 0) return;
        if (last_filled != nullptr) last_filled->read.dropped += bytes;
        last_filled = nullptr;
        return;
    }
    Slot &slot = slot_of(buffer);
    slot = Slot{buffer, WireRead{bytes, 0}};
    last_filled = &slot;
}

void record_length(std::uint32_t length) {
    last_filled = nullptr;
    last_length = length;
}

}  // namespace

std::optional<WireRead> last_wire_read(const void *buffer) {
    if (!libtds_is_the_release_read()) return std::nullopt;
    const Slot &slot = slot_of(buffer);
    if (slot.buffer != buffer) return std::nullopt;
    return slot.read;
}

bool took_one_byte_variant() {
    const bool took = one_byte_variant;
    one_byte_variant = false;
    return took && libtds_is_the_release_read();
}

}  // namespace morvex::db::mssql

// libtds's reader of `need` bytes into `dest` (skipping them when it is null), reached through the
// linker's --wrap of its name.
extern "C" {
struct tds_socket;

void *__real_tds_get_n(tds_socket *socket, void *dest, std::size_t need);

void *__wrap_tds_get_n(tds_socket *socket, void *dest, std::size_t need) {
    void *const read = __real_tds_get_n(socket, dest, need);
    morvex::db::mssql::record(dest, need);
    return read;
}

// libtds's reader of a 4-byte length, reached the same way.
std::uint32_t __real_tds_get_uint(tds_socket *socket);

std::uint32_t __wrap_tds_get_uint(tds_socket *socket) {
    const std::uint32_t length = __real_tds_get_uint(socket);
    morvex::db::mssql::record_length(length);
    return length;
}
}
