// What is left unread of the packet db-lib read last. Between two exchanges nothing may be: bytes
// after a reply's final DONE in the same packet would be read as the next reply, and no socket
// check can see them, for they are in db-lib's buffer already. db-lib has no call that tells.
// libtds (libsybdb 1.3, linked statically) keeps the packet's length and its read position in its
// socket; their offsets are taken from its own code (tds_get_byte compares them, tds_read_packet
// sets them), and every packet read is checked against them through the linker's --wrap of
// tds_read_packet: a library whose socket is laid out otherwise is never misread.
#pragma once

#include <cstddef>
#include <optional>

#include <sybdb.h>
#include <sybfront.h>

namespace morvex::db::mssql {

// The bytes of the last packet read that the token reader has not consumed; none before the
// first packet. Nothing when the library's layout was seen to differ, so nothing can be told.
std::optional<std::size_t> unread_packet_bytes(DBPROCESS *process);

}  // namespace morvex::db::mssql
