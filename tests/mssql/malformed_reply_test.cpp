// Our SQL Server client against a scripted peer whose reply breaks the protocol while the
// connection stays open: a value shorter or longer than its type, a sql_variant no server sends, a
// column description out of bounds, a packet header of an impossible length. Each fails the call
// with a text that says the reply was malformed and closes the connection; only a peer that really
// closes it is said to have done so.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "db/mssql/client_config.hpp"
#include "db/mssql/connect.hpp"
#include "mssql/peer_client_config.hpp"
#include "mssql/tds_peer.hpp"
#include "mssql/tds_tokens.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {
namespace {

namespace tds = testing::tds;
using namespace std::chrono_literals;

using tds::joined;

// A reply of one result whose one row holds `cell`, written as the wire holds it.
tds::Bytes one_row(const tds::Column &column, const tds::Bytes &cell) {
    // The pieces follow the order of the stream: column description, the row token 0xD1, the cell,
    // then the closing tokens for one row. Nothing here compares the cell with the column, so the
    // cell must bring its own length prefix, and that prefix may disagree with the declared type.
    return joined({tds::column_tokens({column}), {0xD1}, cell, tds::done_tokens(1)});
}

// A sql_variant value: its length, base type, property bytes and value bytes.
tds::Bytes variant_value(std::uint8_t base, const tds::Bytes &properties, const tds::Bytes &data) {
    // The length covers the base type byte and the property count byte as well as the properties
    // and the data, hence the 2. An int of 3 data bytes without properties gives 2 + 0 + 3 = 5.
    // The four length bytes themselves are not counted.
    const auto length = static_cast<std::uint32_t>(2 + properties.size() + data.size());
    // The length goes out low byte first. For base 0x38 with data {1, 2, 3} the cell becomes 5, 0,
    // 0, 0, 0x38, 0, 1, 2, 3. The property count is taken from `properties`, so a cell whose count
    // is wrong has to be written by hand, as some cases below do.
    tds::Bytes out = {static_cast<std::uint8_t>(length),
                      static_cast<std::uint8_t>(length >> 8),
                      static_cast<std::uint8_t>(length >> 16),
                      static_cast<std::uint8_t>(length >> 24),
                      base,
                      static_cast<std::uint8_t>(properties.size())};
    return joined({out, properties, data});
}

// Wraps the value in a row of one sql_variant column. The outer length is consistent here, so what
// is wrong in such a case lies in the base type, the properties or the size of the data.
tds::Bytes variant_row(std::uint8_t base, const tds::Bytes &properties, const tds::Bytes &data) {
    return one_row(tds::variant_column("v"), variant_value(base, properties, data));
}

// One scripted reply and the refusal it must produce.
struct Case {
    // Goes into SCOPED_TRACE, since a failure inside expect_refused would otherwise name a line of
    // the helper and not the case.
    const char *label;
    // The token stream that answers "SELECT odd".
    tds::Bytes tokens;
    // The whole message, compared for equality, so a change of wording in the client shows up
    // here.
    std::string message;
};

// Each test hands its replies one by one to expect_refused, which builds a new peer and a new
// client per reply. That is needed because a refused reply ends its connection, so no two cases
// could share one.
class MalformedReply : public ::testing::Test {
protected:
    // What a call answers to `reply`, on a connection that answered a good reply just before; the
    // connection must be gone after it, the peer's side still open.
    void expect_refused(const tds::Reply &reply, const std::string &message) {
        // Declared before the client, so it is destroyed after it: the client never outlives the
        // peer it is connected to.
        tds::TdsPeer peer;
        // A good int row that is read first. It shows that connecting and reading work on this
        // connection, so the failure of the second batch can be put down to `reply`.
        peer.script("SELECT good", tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{7}}}}));
        peer.script("SELECT odd", reply);
        auto opened = runtime::block_on(runtime_, connect_client(peer_client_config(peer, 5s)));
        ASSERT_TRUE(opened.ok()) << opened.message();
        auto &client = *opened.value().client;
        // An ASSERT in this helper returns from the helper alone. The loop in the calling test
        // goes on with its next case, under that case's own trace.
        ASSERT_TRUE(run(client, "SELECT good").ok());
        const auto odd = run(client, "SELECT odd");
        // Has to stop here on a success, because the lines below read the error.
        ASSERT_FALSE(odd.ok());
        EXPECT_EQ(odd.message(), message);
        // The kind and the broken flag are checked besides the text: callers can tell from them,
        // without parsing the message, that the connection is of no more use.
        EXPECT_EQ(odd.error().kind, ClientErrorKind::Protocol);
        EXPECT_TRUE(mssql_connection_broken(odd.error()));
        // The query that worked a moment ago must fail now. Bytes of the bad reply could still be
        // unread, and a further batch might take them for its own answer.
        EXPECT_FALSE(run(client, "SELECT good").ok());
        // One session means that the failed third call did not quietly connect again. It also
        // guards the index used in the checks that follow.
        ASSERT_EQ(peer.sessions().size(), 1u);
        EXPECT_EQ(peer.sessions()[0].batches.back(), "SELECT odd");  // the closed connection sent nothing more
        // The client ended the connection; the peer had kept it open.
        EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
    }

    // Blocks the test's thread until the batch has finished, so the calls in a test run strictly
    // one after the other. The result is handed back unjudged, because some callers expect success
    // and others a failure.
    ClientResult<BatchReply> run(MssqlClient &client, std::string sql) {
        return runtime::block_on(runtime_, client.run_batch(std::move(sql), KeptResults::first));
    }

    // Shared by connecting and by running batches. As a member of the fixture it outlives the
    // peers and clients, which are locals of the test or the helper.
    runtime::Runtime runtime_;
};

// The common tail of the messages that name the exact fault. It starts with its own colon, so a
// case writes the fault without a full stop and appends this.
const std::string closed =
    ": the reply was malformed, so the connection was left out of sync with the server and was closed";

TEST_F(MalformedReply, AFixedSizeValueOfAnotherLengthIsRefusedNotReadPastItsBytes) {
    // In these cells the first byte is the value's length, so {3, 1, 2, 3} is a 3-byte value.
    // Lengths too long matter as much as too short ones: the 8-byte int holds 5 in its low four
    // bytes and 1 above them, and cutting it to four bytes would show a plausible 5. For decimals
    // the first value byte is the sign, and 0x39, 0x30 is the magnitude 12345, or 123.45 at scale
    // 2. The variant cells carry a four-byte length instead, which also counts the base type and
    // property count bytes.
    const Case cases[] = {
        {"int of 3 bytes", one_row(tds::int_column("n", 4), {3, 1, 2, 3}),
         "The server sent a 3-byte value for an int column" + closed},
        {"int of 1 byte", one_row(tds::int_column("n", 4), {1, 7}),
         "The server sent a 1-byte value for an int column" + closed},
        {"bigint of 5 bytes", one_row(tds::int_column("n", 8), {5, 1, 2, 3, 4, 5}),
         "The server sent a 5-byte value for a bigint column" + closed},
        {"smallint of 1 byte", one_row(tds::int_column("n", 2), {1, 1}),
         "The server sent a 1-byte value for a smallint column" + closed},
        {"float of 4 bytes", one_row(tds::float_column("f", 8), {4, 0, 0, 0x80, 0x3F}),
         "The server sent a 4-byte value for a float column" + closed},
        {"float of 2 bytes", one_row(tds::float_column("f", 8), {2, 0, 0}),
         "The server sent a 2-byte value for a float column" + closed},
        {"real of 2 bytes", one_row(tds::float_column("f", 4), {2, 0, 0}),
         "The server sent a 2-byte value for a real column" + closed},
        {"money of 4 bytes", one_row(tds::money_column("m", 8), {4, 1, 0, 0, 0}),
         "The server sent a 4-byte value for a money column" + closed},
        {"smallmoney of 3 bytes", one_row(tds::money_column("m", 4), {3, 1, 0, 0}),
         "The server sent a 3-byte value for a smallmoney column" + closed},
        {"datetime of 2 bytes", one_row(tds::datetime_column("d"), {2, 1, 0}),
         "The server sent a 2-byte value for a datetime column" + closed},
        {"smalldatetime of 2 bytes", one_row(tds::smalldatetime_column("d"), {2, 1, 0}),
         "The server sent a 2-byte value for a smalldatetime column" + closed},
        {"uniqueidentifier of 3 bytes", one_row(tds::guid_column("g"), {3, 1, 2, 3}),
         "The server sent a 3-byte value for a uniqueidentifier column" + closed},
        // db-lib keeps the first bytes of a value longer than its column and drops the rest.
        {"int of 8 bytes", one_row(tds::int_column("n", 4), {8, 5, 0, 0, 0, 1, 0, 0, 0}),
         "The server sent an 8-byte value for an int column" + closed},
        {"int of 5 bytes", one_row(tds::int_column("n", 4), {5, 1, 2, 3, 4, 5}),
         "The server sent a 5-byte value for an int column" + closed},
        {"smallint of 4 bytes", one_row(tds::int_column("n", 2), {4, 5, 0, 0, 0}),
         "The server sent a 4-byte value for a smallint column" + closed},
        {"tinyint of 2 bytes", one_row(tds::int_column("n", 1), {2, 5, 0}),
         "The server sent a 2-byte value for a tinyint column" + closed},
        {"bit of 2 bytes", one_row(tds::bit_column("b"), {2, 1, 0}),
         "The server sent a 2-byte value for a bit column" + closed},
        {"real of 8 bytes", one_row(tds::float_column("f", 4), {8, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}),
         "The server sent an 8-byte value for a real column" + closed},
        {"smallmoney of 8 bytes", one_row(tds::money_column("m", 4), {8, 0, 0, 0, 0, 0x40, 0xE2, 0x01, 0}),
         "The server sent an 8-byte value for a smallmoney column" + closed},
        {"smalldatetime of 8 bytes", one_row(tds::smalldatetime_column("d"), {8, 0xC8, 0xAF, 0, 0, 0x2C, 1, 0, 0}),
         "The server sent an 8-byte value for a smalldatetime column" + closed},
        {"uniqueidentifier of 17 bytes", one_row(tds::guid_column("g"), joined({{17}, tds::Bytes(17, 1)})),
         "The server sent a 17-byte value for a uniqueidentifier column" + closed},
        // A decimal's length on the wire is its precision's: db-lib widens it to a DBNUMERIC.
        {"decimal(10,2) of its sign alone", one_row(tds::decimal_column("d", 10, 2), {1, 1}),
         "The server sent a 1-byte value for a decimal column" + closed},
        {"decimal(10,2) of 3 bytes", one_row(tds::decimal_column("d", 10, 2), {3, 1, 0x39, 0x30}),
         "The server sent a 3-byte value for a decimal column" + closed},
        {"decimal(10,2) of 5 bytes", one_row(tds::decimal_column("d", 10, 2), {5, 1, 0x39, 0x30, 0, 0}),
         "The server sent a 5-byte value for a decimal column" + closed},
        {"decimal(5,2) of 13 bytes",
         one_row(tds::decimal_column("d", 5, 2), joined({{13, 1, 0x39, 0x30}, tds::Bytes(10, 0)})),
         "The server sent a 13-byte value for a decimal column" + closed},
        {"numeric(10,2) of 5 bytes", one_row(tds::numeric_column("d", 10, 2), {5, 1, 0x39, 0x30, 0, 0}),
         "The server sent a 5-byte value for a numeric column" + closed},
        // Inside a sql_variant the base type's size is not in the column's description at all.
        {"variant int of 3 bytes", variant_row(0x38, {}, {1, 2, 3}),
         "The server sent a 3-byte value for an int in a sql_variant column" + closed},
        {"variant int of 0 bytes", variant_row(0x38, {}, {}),
         "The server sent a 0-byte value for an int in a sql_variant column" + closed},
        {"variant bit of 0 bytes", variant_row(0x32, {}, {}),
         "The server sent a 0-byte value for a bit in a sql_variant column" + closed},
        {"variant tinyint of 2 bytes", variant_row(0x30, {}, {1, 2}),
         "The server sent a 2-byte value for a tinyint in a sql_variant column" + closed},
        {"variant int of 8 bytes", variant_row(0x38, {}, {1, 0, 0, 0, 0, 0, 0, 0}),
         "The server sent an 8-byte value for an int in a sql_variant column" + closed},
        {"variant bigint of 4 bytes", variant_row(0x7F, {}, {1, 2, 3, 4}),
         "The server sent a 4-byte value for a bigint in a sql_variant column" + closed},
        {"variant float of 4 bytes", variant_row(0x3E, {}, {0, 0, 0x80, 0x3F}),
         "The server sent a 4-byte value for a float in a sql_variant column" + closed},
        {"variant money of 4 bytes", variant_row(0x3C, {}, {1, 0, 0, 0}),
         "The server sent a 4-byte value for a money in a sql_variant column" + closed},
        {"variant datetime of 2 bytes", variant_row(0x3D, {}, {1, 0}),
         "The server sent a 2-byte value for a datetime in a sql_variant column" + closed},
        {"variant smalldatetime of 2 bytes", variant_row(0x3A, {}, {1, 0}),
         "The server sent a 2-byte value for a smalldatetime in a sql_variant column" + closed},
        {"variant uniqueidentifier of 3 bytes", variant_row(0x24, {}, {1, 2, 3}),
         "The server sent a 3-byte value for a uniqueidentifier in a sql_variant column" + closed},
        {"variant decimal(10,2) of 3 bytes", variant_row(0x6A, {10, 2}, {1, 5, 0}),
         "The server sent a 3-byte value for a decimal in a sql_variant column" + closed},
        // A base type without the byte of its property length is no value, nor NULL.
        {"variant of 1 byte", one_row(tds::variant_column("v"), {1, 0, 0, 0, 0x38}),
         "The server sent a 1-byte value for a sql_variant column" + closed},
        {"variant of 1 byte after an int",
         joined({tds::column_tokens({tds::int_column("n", 4), tds::variant_column("v")}),
                 {0xD1, 4, 7, 0, 0, 0},
                 {1, 0, 0, 0, 0x38},
                 tds::done_tokens(1)}),
         "The server sent a 1-byte value for a sql_variant column" + closed},
    };
    // The replies share nothing: the order of the cases has no effect, and one can be added or
    // removed alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        expect_refused(tds::Reply::tokens(c.tokens), c.message);
    }
}

// A result of one column `x` whose type is described by `type_info` as the wire holds it.
tds::Bytes column_described(const tds::Bytes &type_info) {
    // Written out by hand so that a case can describe a type with a width or bounds of its own
    // choosing. After the token 0x81 comes the column count, low byte first, here 1. The name
    // follows `type_info` as a character count of 1 and then 'x' in two bytes. A row and closing
    // tokens have to be added by the caller.
    return joined({{0x81, 0x01, 0x00, 0, 0, 0, 0, 0x01, 0x00}, type_info, {0x01, 'x', 0x00}});
}

// The values here have a length their type allows, so the length check cannot catch them. What
// fails is the content: a time, a date or a number of digits out of range. The last case is the
// exception, where the column's own description is at fault.
TEST_F(MalformedReply, AValueItsTypeCannotHoldIsRefusedNotShown) {
    // Low byte first this is 864,000,000,005. A day has 864,000,000,000 units of 100 ns, so the
    // value lies 5 units past its end.
    const tds::Bytes past_day = {5, 192, 105, 42, 201};  // 24 h and 500 ns, in 100 ns
    const tds::Bytes last_day = {219, 185, 55};          // 9999-12-31, from 0001-01-01
    // Low byte first: 229 + 185 * 256 + 55 * 65536 = 3652069, the day number that the labels below
    // give.
    const tds::Bytes past_last_day = {229, 185, 55};     // 11 days later
    // A magnitude without its sign byte, low byte first. 10^15 has 16 digits: it fits the 8 bytes
    // that a decimal(10,2) uses on the wire, but not its precision of 10.
    const tds::Bytes ten_to_15 = {0, 128, 198, 164, 126, 141, 3, 0};
    // The largest 16-byte magnitude, 2^128 - 1, is about 3.4 * 10^38 and so has 39 digits, one
    // more than the highest precision of 38.
    const tds::Bytes all_ones(16, 0xFF);
    // These prefixes stop before the type's name, so a case adds "a time column" or "a time in a
    // sql_variant column" and then `closed`.
    const std::string time_past = "The server sent a time of day of 24 hours or more for ";
    const std::string date_past = "The server sent a date past 9999-12-31 for ";
    // Already names the decimal type, unlike the two prefixes above, so the cases add just
    // "column" or "in a sql_variant column".
    const std::string too_many_digits = "The server sent a magnitude of more digits than its precision for a decimal ";
    // The numbers sit just past a limit or well past it. 208, 7 is 208 + 7 * 256 = 2000 minutes,
    // where a day has 1440. 5, 130, 139, 1 is 25,920,005 ticks of 1/300 s, where a day has
    // 25,920,000. 160, 134, 1, 0 is 100000, six digits for a precision of 5. In the last case the
    // 3-byte value agrees with the 3 bytes its column declares, so the message has to come from
    // the description and not from the value.
    const Case cases[] = {
        {"time(7) of 24 h and 500 ns", one_row(tds::time_column("t", 7), joined({{5}, past_day})),
         time_past + "a time column" + closed},
        {"smalldatetime of 2000 minutes", one_row(tds::smalldatetime_column("d"), {4, 0xC8, 0xAF, 208, 7}),
         time_past + "a smalldatetime column" + closed},
        {"datetime of a day and 5 ticks", one_row(tds::datetime_column("d"), {8, 0, 0, 0, 0, 5, 130, 139, 1}),
         time_past + "a datetime column" + closed},
        {"datetime past 9999-12-31", one_row(tds::datetime_column("d"), {8, 0x80, 0x24, 0x2D, 0, 0, 0, 0, 0}),
         "The server sent a date outside 1753-01-01 to 9999-12-31 for a datetime column" + closed},
        {"date of day 3652069", one_row(tds::date_column("d"), joined({{3}, past_last_day})),
         date_past + "a date column" + closed},
        {"datetime2(7) of 24 h and 500 ns", one_row(tds::datetime2_column("d", 7), joined({{8}, past_day, last_day})),
         time_past + "a datetime2 column" + closed},
        {"datetime2(7) past 9999-12-31",
         one_row(tds::datetime2_column("d", 7), joined({{8}, {0, 0, 0, 0, 0}, past_last_day})),
         date_past + "a datetime2 column" + closed},
        {"datetimeoffset(7) past 9999-12-31",
         one_row(tds::datetimeoffset_column("d", 7), joined({{10}, {0, 0, 0, 0, 0}, past_last_day, {0, 0}})),
         date_past + "a datetimeoffset column" + closed},
        {"variant time(7) of 24 h and 500 ns", variant_row(0x29, {7}, past_day),
         time_past + "a time in a sql_variant column" + closed},
        {"variant date of day 3652069", variant_row(0x28, {}, past_last_day),
         date_past + "a date in a sql_variant column" + closed},
        {"variant smalldatetime of 2000 minutes", variant_row(0x3A, {}, {0xC8, 0xAF, 208, 7}),
         time_past + "a smalldatetime in a sql_variant column" + closed},
        {"decimal(38,0) of 16 bytes of ones", one_row(tds::decimal_column("d", 38, 0), joined({{17, 1}, all_ones})),
         too_many_digits + "column" + closed},
        {"decimal(10,2) of 10^15", one_row(tds::decimal_column("d", 10, 2), joined({{9, 1}, ten_to_15})),
         too_many_digits + "column" + closed},
        {"decimal(5,0) of 10^5", one_row(tds::decimal_column("d", 5, 0), {5, 1, 160, 134, 1, 0}),
         too_many_digits + "column" + closed},
        {"variant decimal(38,0) of 16 bytes of ones", variant_row(0x6A, {38, 0}, joined({{1}, all_ones})),
         too_many_digits + "in a sql_variant column" + closed},
        {"variant decimal(10,2) of 10^15", variant_row(0x6A, {10, 2}, joined({{1}, ten_to_15})),
         too_many_digits + "in a sql_variant column" + closed},
        {"decimal(10,2) described as 3 bytes wide",
         joined({column_described({0x6A, 3, 10, 2}), {0xD1, 3, 1, 0x39, 0x30}, tds::done_tokens(1)}),
         "The server described a decimal column of precision 10 as 3 bytes wide, which no decimal of that precision "
         "is" +
             closed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        expect_refused(tds::Reply::tokens(c.tokens), c.message);
    }
}

// A packet header whose length is `length`, ahead of a reply that would be good on its own.
tds::Bytes packet_of_length(std::uint16_t length) {
    // The closing tokens are complete, so the header's length is the one thing wrong with the
    // packet.
    const tds::Bytes done = tds::done_tokens(0);
    // The length in a packet header goes high byte first, the reverse of the lengths inside the
    // tokens. The header is these 8 bytes and its length counts them too, so a value below 8
    // cannot be right.
    return joined(
        {{0x04, 0x01, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0, 1, 0}, done});
}

// libtds drops the connection on these without a report of its own, as if the server had closed it.
TEST_F(MalformedReply, AReplyTheClientCannotReadIsSaidToBeMalformedNotClosed) {
    // A complete message, not a prefix for `closed`. Many different faults share it, so it
    // describes the kinds of fault and does not name the one that occurred.
    const std::string unreadable =
        "The server's reply was malformed: it holds what no SQL Server sends (such as a value of a type that does not "
        "exist, a column description out of its type's bounds, or a packet of an impossible length), which the "
        "client could not read past: the connection was left out of sync with the server and was closed";
    // Precision 39 is one past the highest a decimal can have. Unlike most faults in this test it
    // gets a text of its own, the same for a column and for a sql_variant.
    const std::string bad_precision = "The server sent a decimal of precision 39 and scale 0, which no decimal has" +
                                      closed;
    // An int of value 1, low byte first. As the data of a variant it has a correct int length,
    // which leaves the base type or the properties as the fault.
    const tds::Bytes one = {1, 0, 0, 0};
    // A sign byte and a 16-byte magnitude, the size of the widest decimal, so the length does not
    // give these cases away before the precision does.
    const tds::Bytes seventeen(17, 0);
    // A good result and row without the closing tokens, so that a case can put stray bytes in
    // front of it or behind it.
    const auto one_int_row = joined({tds::column_tokens({tds::int_column("n", 4)}), {0xD1, 4, 1, 0, 0, 0}});
    // Where a cell is written by hand, its counts are what is wrong. {6, 0, 0, 0, 0x38, 200, 1, 0,
    // 0, 0} has the right total of 6, but claims 200 property bytes where 4 bytes are left. A
    // column count of 0xFFFF announces no description at all, which counts as tokens out of order
    // and so has a different text from a count of 0. The byte 0x00 after a complete row is read
    // where the next token should start, so it ends like the case of a lone token 0x00.
    const Case cases[] = {
        {"a variant of base type 0x01", variant_row(0x01, {}, one), unreadable},
        {"a variant of base type 0x99", variant_row(0x99, {}, one), unreadable},
        {"a variant of base type 0xFF", variant_row(0xFF, {}, one), unreadable},
        {"a variant inside a variant", variant_row(0x62, {}, variant_value(0x38, {}, one)), unreadable},
        {"a variant int with a property", variant_row(0x38, {0}, one), unreadable},
        {"a variant whose properties run past its value",
         one_row(tds::variant_column("v"), {6, 0, 0, 0, 0x38, 200, 1, 0, 0, 0}), unreadable},
        {"a variant decimal of precision 0", variant_row(0x6A, {0, 0}, {1, 1, 0, 0, 0}), unreadable},
        {"a variant decimal of scale past its precision", variant_row(0x6A, {5, 6}, {1, 1, 0, 0, 0}), unreadable},
        {"a variant decimal of precision 39", variant_row(0x6A, {39, 0}, seventeen), bad_precision},
        {"a decimal column of precision 39", one_row(tds::decimal_column("d", 39, 0), joined({{17}, seventeen})),
         bad_precision},
        {"a decimal column of scale past its precision", one_row(tds::decimal_column("d", 5, 6), {5, 1, 1, 0, 0, 0}),
         unreadable},
        {"a variant time of scale 9", variant_row(0x29, {9}, {0, 0, 0, 0, 0}), unreadable},
        {"a time column of scale 9", one_row(tds::time_column("t", 9), {5, 0, 0, 0, 0, 0}), unreadable},
        {"a row after a result of 0 columns", joined({{0x81, 0x00, 0x00, 0xD1}, one, tds::done_tokens(1)}), unreadable},
        {"a row after a result of no column description", joined({{0x81, 0xFF, 0xFF, 0xD1}, one, tds::done_tokens(1)}),
         "The server's reply was malformed: its tokens came out of the protocol's order (such as a row before its "
         "columns, or an acknowledgement of a cancel never sent): the connection was left out of sync with the "
         "server and was closed"},
        // db-lib cannot read on past these, and its own text would not say the reply was at fault.
        {"token 0x00", joined({{0x00}, tds::done_tokens(0)}), unreadable},
        {"token 0x50", joined({{0x50}, tds::done_tokens(0)}), unreadable},
        {"token 0xFA", joined({{0xFA}, tds::done_tokens(0)}), unreadable},
        // Its new value's second byte and what follows are read from the tokens after it.
        {"an ENVCHANGE whose length runs past its end",
         joined({{0xE3, 0xFF, 0x00, 0x01, 0x01, 0x61}, one_int_row, tds::done_tokens(1)}), unreadable},
        {"a row with one byte too many", joined({one_int_row, {0x00}, tds::done_tokens(1)}), unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        expect_refused(tds::Reply::tokens(c.tokens), c.message);
    }
    // Both lengths are below the 8 bytes of the header: 0 counts nothing at all and 7 is the
    // largest that is still too small. The bytes bring their own packet header, hence wire() and
    // not tokens().
    for (const std::uint16_t length : {0, 7}) {
        SCOPED_TRACE("a packet of length " + std::to_string(length));
        expect_refused(tds::Reply::wire(packet_of_length(length)), unreadable);
    }
}

// The counterpart to the tests above. The connection ends here too, but by the peer's doing, so
// the message must not blame the reply. It cannot use expect_refused, which demands a malformed
// text and a connection closed by the client.
TEST_F(MalformedReply, APeerThatClosesMidReplyIsSaidToHaveClosedTheConnection) {
    tds::TdsPeer peer;
    // The row itself is well formed, so the close is the only thing that can fail the call.
    peer.script("SELECT cut", tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{1}}}}).then_close());
    auto opened = runtime::block_on(runtime_, connect_client(peer_client_config(peer, 5s)));
    ASSERT_TRUE(opened.ok()) << opened.message();
    const auto cut = run(*opened.value().client, "SELECT cut");
    ASSERT_FALSE(cut.ok());
    // Compared as a whole, which also proves that nothing about a malformed reply was added.
    EXPECT_EQ(cut.message(), "The server closed the connection");
    // The connection counts as broken whichever side ended it, so a caller needs a single check
    // before it gives the client up.
    EXPECT_TRUE(mssql_connection_broken(cut.error()));
}

}  // namespace
}  // namespace morvex::db::mssql
