// The scripted peer's message bodies: reading what a TDS 7.4 client sends (pre-login, LOGIN7, SQL
// batch, RPC) and writing the server's token streams (LOGINACK, ENVCHANGE, COLMETADATA, ROW, ERROR,
// INFO, DONE, DONEINPROC, RETURNSTATUS, DONEPROC). Packet framing is the peer's; these work on whole
// message payloads.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "mssql/tds_peer.hpp"

namespace morvex::testing::tds {

// Message types of the packet header.
inline constexpr std::uint8_t sql_batch_message = 0x01;
inline constexpr std::uint8_t rpc_message = 0x03;
inline constexpr std::uint8_t reply_message = 0x04;
inline constexpr std::uint8_t attention_message = 0x06;
inline constexpr std::uint8_t login7_message = 0x10;
inline constexpr std::uint8_t prelogin_message = 0x12;

// The client's ENCRYPTION option; none when the pre-login has none.
std::optional<Encryption> client_encryption(const Bytes &prelogin);
Bytes prelogin_reply(Encryption encryption);

// The login record's fields; none when the payload is too short for a LOGIN7 record.
std::optional<LoginRecord> read_login(const Bytes &login7);
// Whether the obfuscated password of the record equals `expected`; the password itself never leaves.
bool login_password_is(const Bytes &login7, const std::string &expected);
Bytes login_accepted(const LoginRecord &login, const std::optional<Route> &route = std::nullopt,
                     const LoginAck &ack = {});
Bytes login_refused(const ServerMessage &message);

// A batch's text as UTF-8, after its headers.
std::string batch_text(const Bytes &batch);
// A remote procedure call's name and parameters, after its headers; none when the payload ends
// inside them.
std::optional<RpcCall> read_rpc(const Bytes &rpc);

// Whom a reply answers: a batch, or a remote procedure call.
enum class Answering { Batch, Procedure };

// A scripted reply as tokens. When the reply does not end complete, every DONE but the last result's
// is sent (so that result is still running) and no final DONE is. A procedure's reply has DONEINPROC
// in place of DONE, and a complete one ends with the return status 0 and DONEPROC.
Bytes reply_tokens(const Reply &reply, Answering answering = Answering::Batch);
// The COLMETADATA token of `columns`, for a test that writes its rows' bytes itself.
Bytes column_tokens(const std::vector<Column> &columns);
// The DONE that ends a reply whose one result had `row_count` rows.
Bytes done_tokens(std::uint64_t row_count);
// The ROW tokens of `result`'s rows, without its column description.
Bytes row_tokens(const ResultSet &result);
Bytes attention_acknowledged();
// `parts` one after the other, for a test that writes a reply's bytes itself.
Bytes joined(std::initializer_list<Bytes> parts);

}  // namespace morvex::testing::tds
