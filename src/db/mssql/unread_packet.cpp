#include "db/mssql/unread_packet.hpp"

#include <atomic>
#include <cstdint>

#include "db/mssql/handshake_bound.hpp"
#include "db/mssql/libtds_fields.hpp"
#include "db/mssql/login_answers.hpp"
#include "db/mssql/reply_budget.hpp"

namespace morvex::db::mssql {
namespace {

// In libtds's socket: the buffer the packet is read into, the position of the next byte to read in
// the packet, and the packet's length, header included (tds_read_packet sets them to 8 and that
// length, and returns the length).
constexpr std::size_t buffer_at = 0x10;
constexpr std::size_t read_position_at = 0x24;
constexpr std::size_t packet_length_at = 0x2c;
constexpr unsigned packet_header_size = 8;

std::atomic<bool> layout_contradicted{false};

unsigned field_at(const void *socket, std::size_t offset) { return libtds_field<unsigned>(socket, offset); }

// A packet just read must show the position and length tds_read_packet set; else the socket is
// laid out otherwise than these offsets say, and no later reading of them is trusted.
bool check_layout(const void *socket, int length) {
    if (length <= 0) return false;
    if (field_at(socket, packet_length_at) == static_cast<unsigned>(length) &&
        field_at(socket, read_position_at) == packet_header_size)
        return !layout_contradicted.load(std::memory_order_relaxed);
    layout_contradicted.store(true, std::memory_order_relaxed);
    return false;
}

// The packet just read, header included; its layout was checked.
const std::uint8_t *packet_of(const void *socket) { return libtds_field<const std::uint8_t *>(socket, buffer_at); }

}  // namespace

std::optional<std::size_t> unread_packet_bytes(DBPROCESS *process) {
    if (layout_contradicted.load(std::memory_order_relaxed)) return std::nullopt;
    // A DBPROCESS begins with its libtds socket (dbiordesc reads it there).
    const auto *socket = libtds_field<const void *>(process, 0);
    if (socket == nullptr) return 0;
    const auto position = field_at(socket, read_position_at);
    const auto length = field_at(socket, packet_length_at);
    return position < length ? length - position : 0;
}

}  // namespace morvex::db::mssql

// libtds's packet reader, reached through the linker's --wrap of its name; each packet read also
// counts against the reply budget of the exchange running on the thread, and is kept by the
// login answers of a login running on it, which cut that login as soon as they refuse it.
extern "C" {
struct tds_socket;

int __real_tds_read_packet(tds_socket *socket);

int __wrap_tds_read_packet(tds_socket *socket) {
    const int length = __real_tds_read_packet(socket);
    if (morvex::db::mssql::check_layout(socket, length)) {
        const auto *packet = morvex::db::mssql::packet_of(socket);
        if (packet != nullptr &&
            morvex::db::mssql::LoginAnswers::record_packet(packet, static_cast<std::size_t>(length)))
            morvex::db::mssql::HandshakeBound::cut_now();
    }
    morvex::db::mssql::ReplyBudget::count_packet(length);
    return length;
}
}
