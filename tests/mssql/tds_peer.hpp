// A scripted SQL Server on loopback for the suite: it speaks the server side of TDS 7.4 (pre-login,
// login, SQL batches, remote procedure calls, attention) well enough to take a real TDS client
// through a session, records what the client sent, and answers each batch or call with the reply a
// test scripted for it. It is the one
// place where FreeTDS itself runs in this suite, since no SQL Server is available.
//
// When its pre-login answer offers encryption, it runs the TLS handshake the client starts, with a
// self-signed certificate for 127.0.0.1: for the login alone after ENCRYPT_OFF, for the whole
// connection after ENCRYPT_ON or ENCRYPT_REQ.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/loopback_listener.hpp"

namespace morvex::testing::tds {

using Bytes = std::vector<std::uint8_t>;

// The ENCRYPTION option of the pre-login exchange, as either side sends it.
enum class Encryption : std::uint8_t { Off = 0x00, On = 0x01, NotSupported = 0x02, Required = 0x03 };

// A text type's collation as the wire carries it: the LCID and flags (four bytes, little-endian),
// then the SQL sort order, 0 for a Windows collation, whose code page the LCID names.
using Collation = std::array<std::uint8_t, 5>;
inline constexpr Collation sql_latin1_collation{0x09, 0x04, 0xD0, 0x00, 0x34};      // SQL_Latin1_General_CP1_CI_AS
inline constexpr Collation latin1_general_collation{0x09, 0x04, 0xD0, 0x00, 0x00};  // Latin1_General_CI_AS: 1252
inline constexpr Collation cyrillic_collation{0x19, 0x04, 0xD0, 0x00, 0x00};        // Cyrillic_General_CI_AS: 1251
inline constexpr Collation utf8_collation{0x09, 0x04, 0xD0, 0x24, 0x00};            // Latin1_General_100_CI_AS_SC_UTF8

// A column of a scripted result: its wire type and the type's length, precision and scale.
struct Column {
    std::string name;
    std::uint8_t type = 0;
    std::uint16_t size = 0;  // fixed or maximum length in bytes; unused by date and time types
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    Collation collation = sql_latin1_collation;  // of varchar and nvarchar
};

// Nullable columns, the way a server describes a column that allows NULL.
Column int_column(std::string name, std::uint8_t bytes);  // 1 tinyint, 2 smallint, 4 int, 8 bigint
Column bit_column(std::string name);
Column float_column(std::string name, std::uint8_t bytes);  // 4 real, 8 float
Column money_column(std::string name, std::uint8_t bytes);  // 4 smallmoney, 8 money
Column decimal_column(std::string name, std::uint8_t precision, std::uint8_t scale);
Column numeric_column(std::string name, std::uint8_t precision, std::uint8_t scale);
Column varchar_column(std::string name, std::uint16_t max_bytes, Collation collation = sql_latin1_collation);
// char(n): the peer sends a value's bytes as given, without the padding a server adds.
Column char_column(std::string name, std::uint16_t bytes, Collation collation = sql_latin1_collation);
Column nvarchar_column(std::string name, std::uint16_t max_chars);
Column varbinary_column(std::string name, std::uint16_t max_bytes);
Column guid_column(std::string name);
Column datetime_column(std::string name);
Column smalldatetime_column(std::string name);
Column date_column(std::string name);
Column time_column(std::string name, std::uint8_t scale);
Column datetime2_column(std::string name, std::uint8_t scale);
Column datetimeoffset_column(std::string name, std::uint8_t scale);
// A NOT NULL smallint, sent with the fixed-length type (as for @@SPID).
Column fixed_smallint_column(std::string name);
// A sql_variant column: each value carries its own base type (a Variant, or Null).
Column variant_column(std::string name);

// Cell values in the server's own units; which ones a column takes follows its type.
struct Null {};
struct Unscaled {
    __int128 value;
};  // decimal and numeric: 150 at scale 2 is 1.50
struct DateTimeValue {
    std::int32_t days_since_1900;
    std::uint32_t ticks_of_300th;
};
struct SmallDateTimeValue {
    std::uint16_t days_since_1900;
    std::uint16_t minutes;
};
struct DateValue {
    std::uint32_t days_since_0001;
};
struct TimeValue {
    std::uint64_t increments;
};  // of 10^-scale seconds since midnight
struct DateTime2Value {
    std::uint64_t increments;
    std::uint32_t days_since_0001;
};
struct DateTimeOffsetValue {
    std::uint64_t utc_increments;
    std::uint32_t utc_days_since_0001;
    std::int16_t offset_minutes;
};
struct VariantOf;
struct Variant {
    std::shared_ptr<const VariantOf> inner;
};
// Integers and bit take std::int64_t, money its units of 1/10000; float and real take double; the
// text types take UTF-8 (varchar its bytes as they are, which a client reads as Latin-1); varbinary
// and uniqueidentifier take bytes, and so does nvarchar for UTF-16LE code units sent as they are
// (such as a half of a surrogate pair).
// A sql_variant value takes a Variant: the value of a column of its base type.
using Value = std::variant<Null, std::int64_t, double, Unscaled, std::string, Bytes, DateTimeValue, SmallDateTimeValue,
                           DateValue, TimeValue, DateTime2Value, DateTimeOffsetValue, Variant>;
struct VariantOf {
    Column base;
    Value value;
};
Value variant_of(Column base, Value value);

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

// A server message: severity above 10 goes out as an ERROR token, else as an INFO token.
struct ServerMessage {
    std::int32_t number = 50000;
    std::uint8_t severity = 16;
    std::string text;
    std::uint8_t state = 1;
};

// The answer to one batch: its parts in order, each result set and row count closed by its own DONE.
class Reply {
public:
    static Reply rows(ResultSet result);
    static Reply message(ServerMessage message);
    static Reply row_count(std::uint64_t count);
    static Reply nothing();  // one DONE without a count, as for SET
    // These bytes as the whole reply, closing DONE included (a token stream out of order).
    static Reply tokens(Bytes tokens);
    // These bytes on the connection as they are, packet headers and all, as the whole answer.
    static Reply wire(Bytes bytes);

    Reply then_rows(ResultSet result) &&;
    Reply then_message(ServerMessage message) &&;
    Reply then_row_count(std::uint64_t count) &&;
    // Sends the parts, then answers nothing more until the client's attention, which it acknowledges.
    Reply then_wait_for_attention() &&;
    // Sends the parts, then never answers again: an attention is counted but not acknowledged.
    Reply then_ignore_attention() &&;
    // Sends the parts in a packet that is not the message's last, then closes the connection.
    Reply then_close() &&;
    // Sends the parts, then the last result set's rows over and over, until the client's attention,
    // which it acknowledges; `acknowledged` false goes on sending rows after the attention instead.
    Reply then_endless_rows(bool acknowledged = true) &&;
    // Sends `extra`, complete, in the same message right after this reply's final DONE: a stream
    // out of step, whose next reply the client would take for the answer to its next request.
    Reply then_trailing(Reply extra) &&;
    // As then_trailing, but `extra` shares the packet of this reply's final DONE: a client that
    // checks its socket alone between two requests cannot see it.
    Reply then_glued(Reply extra) &&;

    enum class Ending { Complete, WaitForAttention, IgnoreAttention, Close, EndlessRows, EndlessRowsIgnoringAttention };
    using Part = std::variant<ResultSet, ServerMessage, std::uint64_t, Bytes>;
    const std::vector<Part> &parts() const { return parts_; }
    Ending ending() const { return ending_; }
    // The reply sent after this one's final DONE; none, or one.
    const std::vector<Reply> &trailing() const { return trailing_; }
    bool trailing_glued() const { return glued_; }
    const std::optional<Bytes> &wire_bytes() const { return wire_; }

private:
    std::vector<Part> parts_;
    Ending ending_ = Ending::Complete;
    std::vector<Reply> trailing_;
    bool glued_ = false;
    std::optional<Bytes> wire_;
};

enum class Behaviour {
    Answer,
    NeverAnswerPrelogin,  // reads the pre-login and then stays silent until the client leaves
    CloseAfterPrelogin,   // answers the pre-login and then closes the connection
    CloseAfterAccept,
};

struct LoginAck {
    enum class Shape { Whole, Missing, Short };
    Shape shape = Shape::Whole;
    std::uint32_t tds_version = 0x74000004;
};

// The address a server names when it sends its client elsewhere (the routing of a read-only replica
// or an Azure gateway).
struct Route {
    std::string server;
    std::uint16_t port = 0;
};

// A login answer that never ends: a packet every `interval`, for `lasting`.
struct Dribble {
    std::chrono::milliseconds interval;
    std::chrono::milliseconds lasting;
};

struct Options {
    Encryption encryption = Encryption::NotSupported;
    Behaviour behaviour = Behaviour::Answer;
    std::chrono::milliseconds reply_delay{0};  // waited before every answer
    // When set, a login with another password is refused as a server does: error 18456.
    std::optional<std::string> password{};
    // When set, every login is refused with this message.
    std::optional<ServerMessage> login_error{};
    // When set, every accepted login's answer names this address for the client to go to instead.
    std::optional<Route> route{};
    // When set, the pre-login is answered with these bytes as the message's payload.
    std::optional<Bytes> prelogin_answer{};
    // When set, the pre-login answer goes out in packets of this type instead of a reply's.
    std::optional<std::uint8_t> prelogin_answer_type{};
    // When set, the pre-login answer goes out in two packets: this many bytes of its payload in one
    // without end-of-message, then the rest.
    std::optional<std::size_t> prelogin_answer_split{};
    // When set, a login is answered with an INFO message in a packet that is not the message's last,
    // again and again, never with its last one, until the peer closes the connection.
    std::optional<Dribble> login_dribble{};
    // The login acknowledgement of an accepted login: its TDS version (most significant byte
    // first), or none at all, or one whose length ends inside its fields.
    LoginAck login_ack{};
};

// What the client sent on one connection. The password is never kept.
struct LoginRecord {
    std::uint32_t tds_version = 0;
    std::uint8_t option_flags2 = 0;
    std::string host_name;
    std::string user;
    std::string app_name;
    std::string server_name;
    std::string library_name;
    std::string language;
    std::string database;
};

// One parameter of a remote procedure call as it arrived.
struct RpcParameter {
    std::string name;
    std::uint8_t type = 0;            // the type byte of its TYPE_INFO: 0x63 NTEXT, 0xE7 NVARCHAR, ...
    bool max_length = false;          // NVARCHAR(max): the maximum length 0xFFFF and a value in PLP chunks
    std::optional<std::string> text;  // a wide text's value as UTF-8; none for NULL and other types
};

// One remote procedure call as it arrived. The peer reads the wide text types (NTEXT and NVARCHAR,
// also as max) and stops at the first parameter of another type, which it records without a value.
struct RpcCall {
    std::string procedure;  // as named, or "sp_executesql" for its ProcID 10, else "ProcID <n>"
    bool by_proc_id = false;
    std::uint16_t option_flags = 0;
    std::vector<RpcParameter> parameters;
};

struct SessionRecord {
    std::optional<Encryption> client_encryption;  // from the pre-login
    bool tls_handshake_started = false;
    bool login_encrypted = false;  // the login record arrived inside TLS
    std::optional<LoginRecord> login;
    std::vector<std::string> batches;  // as UTF-8
    bool batches_encrypted = false;    // the last batch arrived inside TLS
    std::vector<RpcCall> calls;
    int attentions = 0;
    bool client_closed = false;  // the client ended the connection (not the peer)
};

class TdsPeer {
public:
    explicit TdsPeer(Options options = {});
    ~TdsPeer();
    TdsPeer(const TdsPeer &) = delete;
    TdsPeer &operator=(const TdsPeer &) = delete;

    std::uint16_t port() const { return listener_.port(); }

    // A batch that contains `fragment` gets `reply`; the first matching script wins, and a batch
    // that none matches gets Reply::nothing(). A remote procedure call is matched by its first
    // parameter's text (the statement of sp_executesql) and answered inside the procedure: its
    // DONEs as DONEINPROC, then the return status 0 and DONEPROC.
    void script(std::string fragment, Reply reply);

    // The connections so far, in the order they were accepted.
    std::vector<SessionRecord> sessions() const;
    // Waits up to `limit` for `ready` to hold of the sessions; answers whether it did.
    bool wait_for(const std::function<bool(const std::vector<SessionRecord> &)> &ready,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void serve(std::size_t index, int socket);
    void run_session(std::size_t index, int socket);
    Reply reply_for(const std::string &text) const;
    template <typename Change>
    void record(std::size_t index, Change change);
    bool pause(std::chrono::milliseconds delay);
    bool stopping() const;

    const Options options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;  // a record changed, or the peer is stopping
    bool stopping_ = false;
    std::vector<std::pair<std::string, Reply>> scripts_;
    std::vector<SessionRecord> sessions_;
    LoopbackListener listener_;  // last: its threads use everything above
};

}  // namespace morvex::testing::tds
