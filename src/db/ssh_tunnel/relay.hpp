// The relay of one accepted local connection: its own direct-tcpip channel on the tunnel's shared
// session, bytes copied both ways until both ends reached end of stream or one side failed.
// Invariant: the relay runs wholly on the session's strand (co_spawn it there), since it uses and
// frees its channel; it holds its reference to the session until it ends, whatever the tunnel does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "db/ssh_tunnel/ssh_session.hpp"

namespace morvex::db {

inline constexpr const char *ssh_tunnel_log_target = "morvex_lib::db::ssh_tunnel";

// Never fails: a refused channel is a warn record, a broken copy a debug record.
boost::asio::awaitable<void> relay_tunnel_connection(boost::asio::ip::tcp::socket socket,
                                                     boost::asio::ip::tcp::endpoint peer_address,
                                                     std::shared_ptr<SshSession> session, std::string target_host,
                                                     std::uint16_t target_port);

}  // namespace morvex::db
