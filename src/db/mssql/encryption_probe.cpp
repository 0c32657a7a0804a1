/*
 * Asks a server about encryption by sending one fixed pre-login packet over a fresh socket and
 * reading the answer's option table. The probe connects, sends, reads the header, reads as much
 * payload as the header announces, then looks up the ENCRYPTION option. A single deadline, set at
 * the start, covers all of these steps, and each wait is a poll for the time still left. A failure
 * at any step ends in Unknown, so the other two verdicts always rest on a byte the server sent.
 */
#include "db/mssql/encryption_probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/mssql/host_addresses.hpp"
#include "util/owned_fd.hpp"

namespace morvex::db::mssql {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t prelogin_type = 0x12;
constexpr std::uint8_t end_of_message = 0x01;
// Packet lengths count these 8 bytes, option offsets do not. The packet below is 26 bytes, 8 of
// header and 18 of payload, and its ENCRYPTION value at payload offset 17 is byte 25 of the
// packet.
constexpr std::size_t header_size = 8;
constexpr std::uint8_t encryption_option = 0x01;
constexpr std::uint8_t terminator = 0xFF;
constexpr std::uint8_t encrypt_on = 0x01;
constexpr std::uint8_t encrypt_not_supported = 0x02;

// VERSION (all zero) and ENCRYPTION (asked for), each as its option entry and its data.
constexpr std::array<std::uint8_t, 26> prelogin = {
    prelogin_type,
    end_of_message,
    0,
    26,
    0,
    0,
    1,
    0,  // header: type, status, length, SPID, packet, window
    0x00,
    0,
    11,
    0,
    6,  // VERSION at 11, 6 bytes
    encryption_option,
    0,
    17,
    0,
    1,  // ENCRYPTION at 17, 1 byte
    terminator,
    0,
    0,
    0,
    0,
    0,
    0,  // the version
    encrypt_on,
};

// Waits until `socket` is ready for `events` or the deadline passes.
bool ready(int socket, short events, Clock::time_point deadline) {
    for (;;) {
        // Worked out again on each pass, so an interrupted poll cannot extend the wait. Fractions
        // are cut off: with 0.4 ms left this is 0 and counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd waiting{socket, events, 0};
        const int got = ::poll(&waiting, 1, static_cast<int>(left));
        // Also true when poll reports an error or hang-up, so callers must still check the socket
        // call that follows.
        if (got > 0) return true;
        if (got == 0 || errno != EINTR) return false;
    }
}

// Tries the addresses in order and returns the first that connects, or an empty descriptor. They
// share the deadline: one that never answers can use up the time of those after it.
util::OwnedFd connected(const ClientConfig &config, Clock::time_point deadline) {
    const auto addresses = configured_addresses(config);
    for (const addrinfo *each = addresses.get(); each != nullptr; each = each->ai_next) {
        // Non-blocking, so that connect, send and recv return at once and only the bounded poll
        // waits.
        util::OwnedFd socket(::socket(each->ai_family, each->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket) continue;
        if (::connect(socket.get(), each->ai_addr, each->ai_addrlen) != 0 && errno != EINPROGRESS) continue;
        if (!ready(socket.get(), POLLOUT, deadline)) continue;
        int error = 0;
        socklen_t length = sizeof error;
        // Writable means only that the connection attempt has ended; SO_ERROR tells whether it
        // succeeded.
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return socket;
    }
    return {};
}

bool send_all(int socket, const std::uint8_t *data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!ready(socket, POLLOUT, deadline)) return false;
        // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
        // error instead of a SIGPIPE that could end the process.
        const auto sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receive_all(int socket, std::uint8_t *into, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!ready(socket, POLLIN, deadline)) return false;
        const auto got = ::recv(socket, into, size, 0);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // 0 means the peer closed before all the bytes came, which is a failure here. A size of 0
        // never enters the loop and succeeds.
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The ENCRYPTION value of a pre-login answer's payload; none when it has none.
std::optional<std::uint8_t> encryption_of(const std::vector<std::uint8_t> &payload) {
    // Each entry is 5 bytes: option, two of offset, two of length, high byte first. Offset bytes 0
    // and 17 give 17. The walk stops at the terminator or when less than a whole entry is left.
    for (std::size_t at = 0; at + 5 <= payload.size() && payload[at] != terminator; at += 5) {
        const std::size_t offset = (payload[at + 1] << 8) | payload[at + 2];
        const std::size_t length = (payload[at + 3] << 8) | payload[at + 4];
        // Only one byte is read, so checking the offset against the payload size is enough,
        // whatever length the entry claims.
        if (payload[at] == encryption_option && length >= 1 && offset < payload.size()) return payload[offset];
    }
    return std::nullopt;
}

}  // namespace

ServerEncryption probe_server_encryption(const ClientConfig &config) {
    const auto deadline = Clock::now() + config.handshake_bound;
    const auto socket = connected(config, deadline);
    if (!socket || !send_all(socket.get(), prelogin.data(), prelogin.size(), deadline))
        return ServerEncryption::Unknown;
    std::array<std::uint8_t, header_size> header{};
    if (!receive_all(socket.get(), header.data(), header.size(), deadline)) return ServerEncryption::Unknown;
    const std::size_t length = (header[2] << 8) | header[3];
    // A length below 8 would wrap around in the unsigned subtraction below and ask for a huge
    // buffer. With two length bytes the payload is at most 65527 bytes.
    if (header[0] != 0x04 || length < header_size) return ServerEncryption::Unknown;
    std::vector<std::uint8_t> payload(length - header_size);
    if (!receive_all(socket.get(), payload.data(), payload.size(), deadline)) return ServerEncryption::Unknown;
    const auto encryption = encryption_of(payload);
    if (!encryption) return ServerEncryption::Unknown;
    // Any value other than "not supported" counts as Offered, also one by which the server has
    // encryption but leaves it off.
    return *encryption == encrypt_not_supported ? ServerEncryption::NotSupported : ServerEncryption::Offered;
}

}  // namespace morvex::db::mssql
