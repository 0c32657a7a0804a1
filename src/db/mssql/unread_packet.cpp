#include "db/mssql/unread_packet.hpp"

#include <atomic>
#include <cstring>

namespace morvex::db::mssql {
namespace {

static_assert(sizeof(void *) == 8, "the offsets below are those of libtds on x86-64");

// In libtds's socket: the position of the next byte to read in the packet, and the packet's
// length, header included (tds_read_packet sets them to 8 and that length, and returns the length).
constexpr std::size_t read_position_at = 0x24;
constexpr std::size_t packet_length_at = 0x2c;
constexpr unsigned packet_header_size = 8;

std::atomic<bool> layout_contradicted{false};

unsigned field_at(const void *socket, std::size_t offset) {
    unsigned value = 0;
    std::memcpy(&value, static_cast<const char *>(socket) + offset, sizeof value);
    return value;
}

// A packet just read must show the position and length tds_read_packet set; else the socket is
// laid out otherwise than these offsets say, and no later reading of them is trusted.
void check_layout(const void *socket, int length) {
    if (length <= 0) return;
    if (field_at(socket, packet_length_at) == static_cast<unsigned>(length) &&
        field_at(socket, read_position_at) == packet_header_size)
        return;
    layout_contradicted.store(true, std::memory_order_relaxed);
}

}  // namespace

std::optional<std::size_t> unread_packet_bytes(DBPROCESS *process) {
    if (layout_contradicted.load(std::memory_order_relaxed)) return std::nullopt;
    // A DBPROCESS begins with its libtds socket (dbiordesc reads it there).
    const void *socket = nullptr;
    std::memcpy(&socket, process, sizeof socket);
    if (socket == nullptr) return 0;
    const auto position = field_at(socket, read_position_at);
    const auto length = field_at(socket, packet_length_at);
    return position < length ? length - position : 0;
}

}  // namespace morvex::db::mssql

// libtds's packet reader, reached through the linker's --wrap of its name.
extern "C" {
struct tds_socket;

int __real_tds_read_packet(tds_socket *socket);

int __wrap_tds_read_packet(tds_socket *socket) {
    const int length = __real_tds_read_packet(socket);
    morvex::db::mssql::check_layout(socket, length);
    return length;
}
}
