#include "db/mssql/wire_reads.hpp"

#include <array>
#include <cstdint>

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

Slot &slot_of(const void *buffer) {
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    return slots[(address ^ (address >> 8) ^ (address >> 16)) % slot_count];
}

void record(const void *buffer, std::size_t bytes) {
    if (buffer == nullptr) {
        // A skip of nothing (a sql_variant NULL, an empty text pointer) drops nothing of the read
        // before it, and leaves it the last.
        if (bytes == 0) return;
        if (last_filled != nullptr) last_filled->read.dropped += bytes;
        last_filled = nullptr;
        return;
    }
    Slot &slot = slot_of(buffer);
    slot = Slot{buffer, WireRead{bytes, 0}};
    last_filled = &slot;
}

}  // namespace

std::optional<WireRead> last_wire_read(const void *buffer) {
    if (!libtds_is_the_release_read()) return std::nullopt;
    const Slot &slot = slot_of(buffer);
    if (slot.buffer != buffer) return std::nullopt;
    return slot.read;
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
}
