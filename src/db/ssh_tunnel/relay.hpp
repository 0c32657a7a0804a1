// The relay of one accepted local connection: its own direct-tcpip channel on the tunnel's session,
// bytes copied both ways until both ends reached end of stream (half-close) or one side failed
// (a local connection reset by the client included, whatever the relay still holds).
// Invariant: a relay never blocks and is used only on the thread that owns its session; it holds at
// most one read's worth of bytes per direction, so a slow side holds the other back.
#pragma once

#include <poll.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "db/ssh_tunnel/ssh_session.hpp"

namespace morvex::db {

inline constexpr const char *ssh_tunnel_log_target = "morvex_lib::db::ssh_tunnel";

// Where the tunnel's connections go, as the SSH server sees it.
struct RelayTarget {
    std::string host;
    std::uint16_t port = 0;
};

class Relay {
public:
    // Takes `local`, a connected non-blocking socket from `originator`:`originator_port`; the
    // channel is opened by the first steps.
    Relay(SshSession &session, const RelayTarget &target, int local, std::string originator,
          std::uint16_t originator_port);
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // Moves what can move now in either direction and sets `moved` when anything did. Returns
    // false once the relay is over: a refused channel is a warn record, a broken copy a debug one.
    bool step(bool &moved);

    // What the relay waits for on its local socket; everything else it waits for is the session's.
    // Errors and hang-ups are reported whatever is asked, so a socket that has no more to tell is
    // left out (a descriptor of -1).
    pollfd local_wait() const noexcept;
    // What poll() reported for local_wait(). An error (the client reset the connection) ends the
    // relay on its next step, dropping what the channel has not taken yet: nobody is left to
    // answer. A hang-up without one (both directions ended in order) still delivers the rest.
    void local_reported(short revents) noexcept;

private:
    // A read's worth of bytes on their way to one side.
    struct Pending {
        std::array<char, 65536> bytes;
        std::size_t begin = 0;
        std::size_t end = 0;
        bool empty() const noexcept { return begin == end; }
    };

    bool open_channel();
    std::optional<std::string> copy_downstream(bool &moved);
    std::optional<std::string> copy_upstream(bool &moved);

    SshSession &session_;
    const RelayTarget &target_;
    const int local_;
    const std::string originator_;
    const std::uint16_t originator_port_;
    SshChannelHandle channel_;
    bool open_ = false;
    bool downstream_done_ = false;  // the channel's end of stream was passed on
    bool upstream_done_ = false;    // the local end of stream was passed on
    bool local_failed_ = false;
    bool local_hung_up_ = false;
    // Whether the local socket may take or give bytes without blocking: cleared when a call would
    // block, set again when poll() reports it ready. A download does not ask the client's side
    // for bytes on every turn, nor a stalled client for room.
    bool local_readable_ = true;
    bool local_writable_ = true;
    Pending to_local_;
    Pending to_channel_;
};

}  // namespace morvex::db
