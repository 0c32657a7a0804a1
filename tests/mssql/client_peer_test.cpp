// Our SQL Server client over FreeTDS against the scripted peer: what it sends (the encryption byte,
// the login, the probe, the guarded KILL), how it reads the typed values of a reply, and how server
// errors, a refused login, a silent or slow server, a cancel and a connection cut mid-result come
// back.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "db/mssql/client_config.hpp"
#include "db/mssql/client_environment.hpp"
#include "db/mssql/connect.hpp"
#include "db/mssql/driver.hpp"
#include "db/mssql/values.hpp"
#include "mssql/peer_client_config.hpp"
#include "mssql/tds_peer.hpp"
#include "mssql/tds_tokens.hpp"
#include "mssql/typed_columns.hpp"
#include "platform/test_files.hpp"
#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/runtime.hpp"
#include "support/environment.hpp"

namespace morvex::db::mssql {
namespace {

namespace tds = testing::tds;
using namespace std::chrono_literals;

// With no precision given, std::to_chars writes the fewest digits that read back as the same
// double, so an expectation can say 0.1 instead of a rounded or padded form. The longest such
// text, like -2.2250738585072014e-308, has 24 characters and fits in the 32. Nothing is
// null-terminated: the string is built from the start of the buffer up to the returned end
// pointer.
std::string shortest(double value) {
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// A separate overload, because the shortest text depends on the type: the float nearest 0.1 prints
// as 0.1 here, but widened to double first it would print as 0.10000000149011612.
std::string shortest(float value) {
    char text[32];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// The standard library's to_string has no overload for a 128-bit integer, so the digits are taken
// from the low end and inserted in front. For -1234 the loop yields 4, 3, 2, 1, building "1234",
// and the sign is put before it at the end.
std::string decimal(__int128 value) {
    // Zero needs its own answer: the loop below runs only while something is left to divide and
    // would give an empty string.
    if (value == 0) return "0";
    const bool negative = value < 0;
    auto magnitude = static_cast<unsigned __int128>(negative ? -value : value);
    std::string digits;
    for (; magnitude > 0; magnitude /= 10) digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    return negative ? "-" + digits : digits;
}

// Two lowercase digits for a byte, the high half first, so the byte 0x0F gives "0f" and the text
// is exactly twice as long as the input. A size of zero gives an empty string.
std::string hex(const std::uint8_t *bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// A cell's kind and raw fields, in the form typed_columns.hpp writes its expectations.
std::string describe(const MssqlCell &cell) {
    // The visitor for the cell's variant. std::visit compiles only while each alternative has an
    // overload that accepts it, so a kind added to MssqlCell needs a line here. The leading word
    // names the kind, which keeps an int 7 and a bigint 7 apart when a test compares the text.
    struct Describe {
        std::string operator()(const MssqlNull &) const { return "null"; }
        std::string operator()(const MssqlTinyInt &v) const { return "tinyint " + std::to_string(v.value); }
        std::string operator()(const MssqlSmallInt &v) const { return "smallint " + std::to_string(v.value); }
        std::string operator()(const MssqlInt &v) const { return "int " + std::to_string(v.value); }
        std::string operator()(const MssqlBigInt &v) const { return "bigint " + std::to_string(v.value); }
        std::string operator()(const MssqlReal &v) const { return "real " + shortest(v.value); }
        std::string operator()(const MssqlFloat &v) const { return "float " + shortest(v.value); }
        std::string operator()(const MssqlBit &v) const { return std::string("bit ") + (v.value ? "1" : "0"); }
        std::string operator()(const MssqlString &v) const { return "string " + v.utf8; }
        std::string operator()(const MssqlGuid &v) const { return "guid " + hex(v.bytes.data(), v.bytes.size()); }
        std::string operator()(const MssqlBinary &v) const { return "binary " + hex(v.bytes.data(), v.bytes.size()); }
        // The unscaled integer and the scale are printed apart: value 12345 with scale 2 gives
        // "numeric 12345 @2", not 123.45. A value read with the wrong scale is thus a mismatch
        // even where the number would be equal.
        std::string operator()(const MssqlNumeric &v) const {
            return "numeric " + decimal(v.value) + " @" + std::to_string(v.scale);
        }
        std::string operator()(const MssqlXml &v) const { return "xml " + v.utf8; }
        std::string operator()(const MssqlDateTime &v) const {
            return "datetime " + std::to_string(v.days_since_1900) + " " + std::to_string(v.ticks_of_300th);
        }
        std::string operator()(const MssqlSmallDateTime &v) const {
            return "smalldatetime " + std::to_string(v.days_since_1900) + " " + std::to_string(v.minutes);
        }
        // A named helper rather than an overload, so that time, datetime2 and datetimeoffset print
        // their count and scale alike while putting their own kind in front.
        std::string time(const MssqlTime &v) const {
            return std::to_string(v.increments) + " @" + std::to_string(v.scale);
        }
        std::string operator()(const MssqlTime &v) const { return "time " + time(v); }
        std::string operator()(const MssqlDate &v) const { return "date " + std::to_string(v.days_since_0001); }
        std::string operator()(const MssqlDateTime2 &v) const {
            return "datetime2 " + time(v.time) + " " + std::to_string(v.days_since_0001);
        }
        std::string operator()(const MssqlDateTimeOffset &v) const {
            // Only the plus sign is added by hand, since std::to_string already writes the minus:
            // 330 gives "+330", -60 gives "-60" and 0 gives "+0". The time and date printed are
            // those of the utc field.
            return "datetimeoffset " + time(v.utc.time) + " " + std::to_string(v.utc.days_since_0001) + " " +
                   (v.offset_minutes >= 0 ? "+" : "") + std::to_string(v.offset_minutes);
        }
    };
    return std::visit(Describe{}, cell);
}

// The probe's reply: @@SPID as SQL Server sends it, a NOT NULL smallint, unless a test needs it
// nullable; then the login time as a varchar(33).
tds::Reply probe_reply(std::vector<std::vector<tds::Value>> rows, tds::Column spid = tds::fixed_smallint_column("")) {
    // A row passed in must hold two values in this order, session id then login time. Both columns
    // have an empty name.
    return tds::Reply::rows({{std::move(spid), tds::varchar_column("", 33)}, std::move(rows)});
}

// googletest builds a new fixture object for each test, so no test inherits another's runtime. The
// helpers turn the client's coroutines into blocking calls, which lets a test body read as a plain
// sequence of requests and checks.
class ClientThroughPeer : public ::testing::Test {
protected:
    // Every test here finishes well inside the bound.
    static ClientConfig config_for(const tds::TdsPeer &peer) { return peer_client_config(peer, 5s); }

    // Blocks until the open has succeeded or failed. Because it does not return earlier, the
    // configuration passed by reference outlives the coroutine that reads it.
    Result<OpenedClient> connect(const ClientConfig &config) {
        return runtime::block_on(runtime_, connect_client(config));
    }

    // Runs one batch and keeps its first result set, which the tests then read through the reply's
    // first field. That field is tested before use, as a batch without rows has nothing to put
    // there.
    ClientResult<BatchReply> run(MssqlClient &client, std::string sql) {
        return runtime::block_on(runtime_, client.run_batch(std::move(sql), KeptResults::first));
    }

    // As a member of the fixture, the runtime is destroyed after the locals of a test body, so the
    // clients and drivers that a test opens on it go first.
    runtime::Runtime runtime_;
};

// Each case pairs the client's two SSL settings with the server's pre-login answer, then checks
// from the peer's side which parts of the exchange were encrypted. Login and batches are checked
// apart, because with SSL off and a server that merely can encrypt, the login goes in TLS and the
// batches after it do not.
TEST_F(ClientThroughPeer, EncryptsAsItsSslSettingAndTheServersAnswerSay) {
    // The peer's certificate is self-signed: no system store trusts it.
    const struct {
        const char *label;
        bool encrypt;
        bool validate_certificate;
        tds::Encryption server;
        // What the client's own pre-login must announce. It follows the encrypt setting alone, Off
        // or On, whatever the server goes on to answer.
        tds::Encryption sent;
        bool opens;
        bool login_encrypted;
        bool batches_encrypted;
        const char *refusal = "";  // what a login that does not open says after "SQL Server login failed: "
    } cases[] = {
        {"ssl off, a server without TLS", false, false, tds::Encryption::NotSupported, tds::Encryption::Off, true,
         false, false},
        // Only the login (and its password) goes in TLS, under any certificate.
        {"ssl off, a server that can encrypt", false, false, tds::Encryption::Off, tds::Encryption::Off, true, true,
         false},
        {"ssl off, a server that requires encryption", false, false, tds::Encryption::Required, tds::Encryption::Off,
         true, true, true},
        // FreeTDS's `require` sends ENCRYPT_ON.
        {"ssl on, a server without TLS", true, false, tds::Encryption::NotSupported, tds::Encryption::On, false, false,
         false, "the server does not support encryption, which the connection's SSL setting requires"},
        {"ssl on, the certificate trusted", true, false, tds::Encryption::On, tds::Encryption::On, true, true, true},
        {"ssl on, the certificate checked", true, true, tds::Encryption::On, tds::Encryption::On, false, false, false,
         "the encrypted connection could not be set up: the server's certificate may not be trusted by the "
         "system's certificate store, or not name the host (Adaptive Server connection failed)"},
    };
    // A new peer for each case, so that the session counts below start from nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer({.encryption = c.server});
        ClientConfig config = config_for(peer);
        config.encrypt = c.encrypt;
        config.validate_certificate = c.validate_certificate;
        const auto opened = connect(config);
        EXPECT_EQ(opened.ok(), c.opens) << (opened.ok() ? "" : opened.message());
        // The text is compared only if the open failed as expected. A case that went the other way
        // has already been reported by the expectation above.
        if (!c.opens && !opened.ok()) {
            EXPECT_EQ(opened.message(), std::string("SQL Server login failed: ") + c.refusal);
        }
        // A refusal's reason comes from a pre-login of its own, on a connection that sends nothing more.
        const auto sessions = peer.sessions();
        // An open takes one connection. A refusal takes two: the one that failed, then the one
        // that asks for the reason. The count is asserted, not just expected, because the lines
        // below index into the list.
        ASSERT_EQ(sessions.size(), c.opens ? 1u : 2u);
        if (!c.opens) {
            EXPECT_FALSE(sessions[1].login);
        }
        EXPECT_EQ(sessions[0].client_encryption, c.sent);
        // For a refused open this says that no login record reached the server on the first
        // connection either, so neither connection carried the password.
        EXPECT_EQ(sessions[0].login.has_value(), c.opens);
        EXPECT_EQ(sessions[0].login_encrypted, c.login_encrypted);
        if (c.opens) {
            // Without a batch the flag below would say nothing about how batches travel, so there
            // has to be at least one first.
            ASSERT_FALSE(sessions[0].batches.empty());
            EXPECT_EQ(sessions[0].batches_encrypted, c.batches_encrypted);
        }
    }
}

// The peer departs from the protocol at one point of the login in each case: in the pre-login
// answer, in the type of its packet, or in the login acknowledgement. The client has to name that
// point. The texts are compared whole, so a change of wording in the client has to be made here
// too.
TEST_F(ClientThroughPeer, SaysWhatTheServerDidWrongDuringTheLogin) {
    using Shape = tds::LoginAck::Shape;
    // The common start of the cases in which the server's bytes are at fault. A server that
    // requires encryption or asks for a certificate has answered in proper form, so those messages
    // go without it.
    const std::string malformed = "SQL Server login failed: the server's reply was malformed: ";
    // A value none of the enumerators name.
    const auto answering_encryption = [](std::uint8_t value) {
        return tds::prelogin_reply(static_cast<tds::Encryption>(value));
    };
    const struct {
        const char *label;
        tds::Options options;
        std::string message;           // none: the login opens
        bool login_kept_back = false;  // the login record (and its password) never goes out
    } cases[] = {
        {"encryption required, then no TLS",
         {.behaviour = tds::Behaviour::CloseAfterPrelogin,
          .prelogin_answer = tds::prelogin_reply(tds::Encryption::Required)},
         "SQL Server login failed: the server requires encryption, which the connection's SSL setting turns off"},
        {"encryption on, then no TLS",
         {.behaviour = tds::Behaviour::CloseAfterPrelogin, .prelogin_answer = tds::prelogin_reply(tds::Encryption::On)},
         "SQL Server login failed: the server requires encryption, which the connection's SSL setting turns off"},
        {"a pre-login answer of garbage",
         {.prelogin_answer = tds::Bytes{0xDE, 0xAD, 0xBE, 0xEF}},
         malformed + "its pre-login answer is not a list of pre-login options"},
        {"an empty pre-login answer", {.prelogin_answer = tds::Bytes{}}, malformed + "its pre-login answer is empty"},
        {"a login acknowledgement cut short",
         {.login_ack = {.shape = Shape::Short}},
         malformed + "its login acknowledgement is shorter than its fields"},
        {"no login acknowledgement",
         {.login_ack = {.shape = Shape::Missing}},
         malformed + "its answer to the login holds no login acknowledgement"},
        {"a TDS version the client does not speak",
         {.login_ack = {.tds_version = 0x12345678}},
         malformed + "its login acknowledgement names TDS version 0x12345678, which the client does not speak"},
        {"TDS 7.3B, which the client speaks", {.login_ack = {.tds_version = 0x730B0003}}, ""},
        // Versions db-lib takes for an older protocol, and would go on waiting with.
        {"a TDS version of zero",
         {.login_ack = {.tds_version = 0x00000000}},
         malformed + "its login acknowledgement names TDS version 0x00000000, which the client does not speak"},
        {"TDS 5.0",
         {.login_ack = {.tds_version = 0x05000000}},
         malformed + "its login acknowledgement names TDS version 0x05000000, which the client does not speak"},
        {"an encryption value the protocol lacks",
         {.prelogin_answer = answering_encryption(0x7F)},
         malformed + "its pre-login answer names encryption 0x7f, which is not one of the protocol's values",
         true},
        {"certificate-based authentication",
         {.prelogin_answer = answering_encryption(0x80)},
         "SQL Server login failed: the server asks for certificate-based authentication (pre-login encryption 0x80), "
         "which the client does not offer",
         true},
        {"a pre-login answer in a pre-login packet",
         {.prelogin_answer_type = tds::prelogin_message},
         malformed + "its pre-login answer came in a packet of type 0x12, not in a reply (0x04)",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer(c.options);
        // Taken before the connect, so that the 4 s limit below covers the whole open. The
        // handshake bound from config_for is 5 s, and an open that failed only when the bound ran
        // out would therefore miss the limit.
        const auto started = std::chrono::steady_clock::now();
        const auto opened = connect(config_for(peer));
        // An accepted login has to be usable as well, so a batch is run on it. The checks after
        // this branch are about refusals and are skipped.
        if (c.message.empty()) {
            ASSERT_TRUE(opened.ok()) << opened.message();
            EXPECT_TRUE(run(*opened.value().client, "SELECT 1").ok());
            continue;
        }
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.message(), c.message);
        // Refused at once, not when the bound expires.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
        // Where the fault shows already in the pre-login answer, the client must stop before the
        // login record goes out. The peer's first session then holds no login.
        if (c.login_kept_back) {
            EXPECT_FALSE(peer.sessions().at(0).login);
        }
    }
    // A server that only ends the connection is not said to have done more.
    tds::TdsPeer closing({.behaviour = tds::Behaviour::CloseAfterPrelogin});
    // The control for the cases above: same behaviour after the pre-login, but an answer that
    // neither requires encryption nor breaks the protocol. The message may say neither, which
    // keeps the client from blaming the server for more than it saw.
    const auto opened = connect(config_for(closing));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.message().find("malformed"), std::string::npos) << opened.message();
    EXPECT_EQ(opened.message().find("requires encryption"), std::string::npos) << opened.message();
}

// Here the login goes well and a later reply breaks the order of the protocol. Both cases start
// with a row that no column description announced, in the two forms a row can take.
TEST_F(ClientThroughPeer, SaysWhatTheServerDidWrongInAReply) {
    // The ending that both scripted replies share, so that what stands wrong is the start of the
    // reply and not a missing end.
    const tds::Bytes done = {0xFD, 0x10, 0x00, 0xC1, 0x00, 1, 0, 0, 0, 0, 0, 0, 0};
    // Takes the tokens by value and appends to that copy, so a case can pass a temporary and get
    // the finished reply back.
    const auto with_done = [&done](tds::Bytes tokens) {
        tokens.insert(tokens.end(), done.begin(), done.end());
        return tokens;
    };
    const struct {
        const char *label;
        tds::Bytes tokens;
    } cases[] = {
        {"a row before its columns", with_done(tds::row_tokens({{tds::int_column("n", 4)}, {{std::int64_t{7}}}}))},
        {"a row of null bitmap first", with_done({0xD2, 0x00, 0x04, 7, 0, 0, 0})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer;
        peer.script("SELECT odd", tds::Reply::tokens(c.tokens));
        auto opened = connect(config_for(peer));
        ASSERT_TRUE(opened.ok()) << opened.message();
        auto reply = run(*opened.value().client, "SELECT odd");
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.message(),
                  "The server's reply was malformed: its tokens came out of the protocol's order (such as a row "
                  "before its columns, or an acknowledgement of a cancel never sent): the connection was left out of "
                  "sync with the server and was closed");
        // The text is for the user; this is what code can test. The error must count as a broken
        // connection, since the place in the server's stream is lost and no further reply could be
        // matched to its request.
        EXPECT_TRUE(mssql_connection_broken(reply.error()));
    }
}

TEST_F(ClientThroughPeer, TheEnvironmentRedirectsNoLoginOnceForgotten) {
    // db-lib takes these over the configuration of each connection: another host and port (here a
    // name that resolves nowhere and the decoy's port), an older protocol, and logs of the exchange.
    tds::TdsPeer peer;
    // Stands where the overridden port points. If the variable still had effect, a login could
    // turn up here instead of at the configured peer.
    tds::TdsPeer decoy;
    // Starts empty and is where the logs and configuration files named below would be, so that a
    // single file in it afterwards shows a variable that was still obeyed.
    testing::TempDir logs;
    const testing::VariableOverride overrides[] = {
        {"TDSHOST", "tdshost.invalid"},
        {"TDSPORT", std::to_string(decoy.port())},
        {"TDSVER", "7.1"},
        {"TDSDUMP", (logs / "dump").string()},
        {"TDSDUMPCONFIG", (logs / "config").string()},
        {"FREETDSCONF", (logs / "freetds.conf").string()},
        {"FREETDS", logs.path().string()},
        {"SYBASE", logs.path().string()},
    };
    // The order matters: the variables are set first, then forgotten, and only then does the
    // client connect. This call is the step under test.
    forget_client_environment();
    const auto opened = connect(config_for(peer));
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_TRUE(decoy.sessions().empty());
    ASSERT_EQ(peer.sessions().size(), 1u);
    // The version the client asks for by itself, TDS 7.4. Had TDSVER still counted, the login
    // would name 7.1.
    EXPECT_EQ(peer.sessions()[0].login->tds_version, 0x74000004u);
    // Neither the dump nor the configuration log was written, so nothing of the exchange was left
    // on disk.
    EXPECT_TRUE(std::filesystem::is_empty(logs.path()));
}

// The five addresses would fail in different ways, or not at all, if the client followed the
// route. The same refusal for each of them shows that it does not try.
TEST_F(ClientThroughPeer, RefusesALoginThatTheServerRoutedElsewhereAndSendsNothingThere) {
    // Whatever waits at the named address, the answer is the routing refusal, and nothing reaches it.
    tds::TdsPeer answering;
    tds::TdsPeer refusing({.password = std::string("another password")});
    tds::TdsPeer silent({.behaviour = tds::Behaviour::NeverAnswerPrelogin});
    // A peer is started just to be given a port, and it is gone when the lambda returns. The
    // number is then one that was free to listen on a moment ago and has no listener from this
    // test.
    const std::uint16_t closed_port = [] {
        tds::TdsPeer gone;
        return gone.port();
    }();
    const struct {
        const char *label;
        tds::Route route;
        // Null where the route leads to no peer of this test, so there is nobody to ask whether a
        // connection arrived.
        const tds::TdsPeer *target;
    } cases[] = {
        {"a server that would accept the login", {"127.0.0.1", answering.port()}, &answering},
        {"a server that would refuse the login", {"127.0.0.1", refusing.port()}, &refusing},
        {"a server that never answers", {"127.0.0.1", silent.port()}, &silent},
        {"a name that resolves nowhere", {"routed.invalid", 1433}, nullptr},
        {"a port where nothing listens", {"127.0.0.1", closed_port}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer router({.route = c.route});
        const auto opened = connect(config_for(router));
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.message(), "SQL Server login failed: Server requested a connection to an alternative "
                                    "address: `" +
                                        c.route.server + ":" + std::to_string(c.route.port) + "`");
        if (c.target != nullptr) {
            EXPECT_TRUE(c.target->sessions().empty());
        }
        // One session only: the client does not come back to the router for a second attempt after
        // the refusal.
        ASSERT_EQ(router.sessions().size(), 1u);
        // Not even the session settings were sent, although the login itself had gone out by then.
        EXPECT_EQ(router.sessions()[0].batches, std::vector<std::string>{});
        // Waited for rather than read once, because the peer may notice the closed connection a
        // little after connect has returned.
        EXPECT_TRUE(router.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
    }
}

TEST_F(ClientThroughPeer, RefusesAnEmptyUserBeforeConnecting) {
    // db-lib takes an empty login name as a request for Kerberos; nothing may go out in its place.
    tds::TdsPeer peer;
    ClientConfig config = config_for(peer);
    config.user = "";
    const auto opened = connect(config);
    ASSERT_FALSE(opened.ok());
    // The client's own check gives this text, before there is any connection: the peer below has
    // seen no session at all.
    EXPECT_EQ(opened.message(), "SQL Server login failed: a user name is required for SQL Server authentication");
    EXPECT_TRUE(peer.sessions().empty());
}

// Tests the limit from both sides: 129 bytes are refused in each of the three fields before
// anything is sent, and 128 bytes are accepted and arrive whole.
TEST_F(ClientThroughPeer, RefusesALoginFieldLongerThanALoginCarries) {
    // db-lib would leave such a field empty: a database that long would land the login in its
    // default database, as if the open had succeeded.
    const std::string longest(128, 'd');
    const std::string too_long(129, 'x');
    const struct {
        const char *field;
        // A pointer to member lets the loop lengthen one field at a time while the others keep
        // their valid values, so the refusal can only be about that field.
        std::string ClientConfig::*member;
    } cases[] = {
        {"user name", &ClientConfig::user},
        {"password", &ClientConfig::password},
        {"database name", &ClientConfig::login_database},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        tds::TdsPeer peer;
        ClientConfig config = config_for(peer);
        config.*c.member = too_long;
        const auto opened = connect(config);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.message(), std::string("SQL Server login failed: the ") + c.field +
                                        " is longer than the 128 bytes a login can carry");
        EXPECT_TRUE(peer.sessions().empty());
    }
    tds::TdsPeer peer;
    ClientConfig config = config_for(peer);
    // Only the database name is tried at the exact limit, since the peer records it and it can be
    // compared with what was configured.
    config.login_database = longest;
    ASSERT_TRUE(connect(config).ok());
    // An open that succeeds is not enough here: a name that was dropped or cut short could open
    // too. The peer must have received the full 128 bytes.
    EXPECT_EQ(peer.sessions().at(0).login->database, longest);
}

TEST_F(ClientThroughPeer, SendsThePasswordTheServerChecks) {
    // The bytes C3 A9 are an e with an acute accent in UTF-8. A match shows that the password
    // survives the conversion to the login's own encoding, which a password of plain ASCII would
    // not show.
    tds::TdsPeer peer({.password = "s3cr\xC3\xA9t"});
    ClientConfig config = config_for(peer);
    config.password = "s3cr\xC3\xA9t";
    EXPECT_TRUE(connect(config).ok());
    // The same peer and configuration again with only the password changed, so the refusal that
    // follows can have no other cause.
    config.password = "wrong";
    const auto refused = connect(config);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.message().starts_with("SQL Server login failed: ")) << refused.message();
    EXPECT_NE(refused.message().find("Login failed for user 'tester'."), std::string::npos) << refused.message();
    // The password that was tried must not appear in the error, which may be shown or logged.
    EXPECT_EQ(refused.message().find("wrong"), std::string::npos);
}

TEST_F(ClientThroughPeer, TakesTheSessionIdentityFromTheProbesFirstRow) {
    tds::TdsPeer peer;
    // A script is chosen by a piece of the batch's text, here one that the probe contains. Two
    // rows with different values are sent, so that the comparison below tells the first from the
    // last.
    peer.script("@@SPID", probe_reply({{std::int64_t{57}, std::string("2024-05-01T10:20:30.123")},
                                       {std::int64_t{58}, std::string("2024-05-01T10:20:31")}}));
    const auto opened = connect(config_for(peer));
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(opened.value().session, (SessionIdentity{57, "2024-05-01T10:20:30.123"}));
}

// The probe is allowed to fail: the open still succeeds and gives a working client, only without
// an identity. The NULL session id needs the nullable column, since the fixed smallint that
// probe_reply uses by default has no way to say NULL.
TEST_F(ClientThroughPeer, HasNoSessionIdentityWhenTheProbeGivesNone) {
    const struct {
        const char *label;
        tds::Reply reply;
    } cases[] = {
        {"a NULL session id",
         probe_reply({{tds::Null{}, std::string("2024-05-01T10:20:30.123")}}, tds::int_column("", 2))},
        {"a NULL login time", probe_reply({{std::int64_t{57}, tds::Null{}}})},
        {"no row", probe_reply({})},
        {"an error", tds::Reply::message({208, 16, "Invalid object name 'sys.dm_exec_sessions'."})},
        {"no result at all", tds::Reply::nothing()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer;
        peer.script("@@SPID", c.reply);
        const auto opened = connect(config_for(peer));
        ASSERT_TRUE(opened.ok()) << opened.message();
        // Half an identity is none: with either the session id or the login time missing, the
        // field stays empty rather than being filled in part.
        EXPECT_FALSE(opened.value().session);
        EXPECT_TRUE(opened.value().client);
    }
}

// Unlike a failed probe, refused session settings end the open. The message keeps the server's own
// text behind the usual start, so the user can see which step was turned down.
TEST_F(ClientThroughPeer, FailsTheOpenWhenTheServerRefusesTheAnsiSettings) {
    tds::TdsPeer peer;
    peer.script("SET ANSI_NULLS ON", tds::Reply::message({15000, 16, "settings refused"}));
    const auto opened = connect(config_for(peer));
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.message().starts_with("SQL Server login failed: ")) << opened.message();
    EXPECT_NE(opened.message().find("settings refused"), std::string::npos) << opened.message();
}

TEST_F(ClientThroughPeer, KillsTheTargetSessionOnlyWhileItsLoginTimeStillMatches) {
    tds::TdsPeer peer;
    // The new connection gets an identity unlike the target's, 61 against 57, so that a mix-up of
    // the two would show in the checks below.
    peer.script("@@SPID", probe_reply({{std::int64_t{61}, std::string("2024-05-01T11:00:00")}}));
    peer.script("KILL", tds::Reply::message({6106, 16, "Process ID 57 is not an active process ID."}));
    // The login time holds a quote on purpose. It is placed in a quoted SQL literal, and the
    // expected batch further down shows the quote doubled, from 30'123 to 30''123.
    const auto opened = runtime::block_on(
        runtime_, kill_session(config_for(peer), SessionIdentity{57, "2024-05-01T10:20:30'123"}));
    // A refused KILL still gives the new connection with its own identity, and says what it met.
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(opened.value().replacement.session, (SessionIdentity{61, "2024-05-01T11:00:00"}));
    ASSERT_TRUE(opened.value().refused);
    EXPECT_NE(opened.value().refused->message.find("Process ID 57 is not an active process ID."), std::string::npos);
    // The KILL stands behind a test of both the session id and the login time. Session ids are
    // reused, so if 57 now belongs to a later login, the times differ, the EXISTS finds no row and
    // nothing is killed.
    EXPECT_EQ(peer.sessions().at(0).batches.back(),
              "IF EXISTS (SELECT 1 FROM sys.dm_exec_sessions WHERE session_id = 57 AND "
              "CONVERT(varchar(33), login_time, 126) = '2024-05-01T10:20:30''123') EXEC('KILL 57')");

    tds::TdsPeer quiet;
    // With no identity there is nothing to kill. The call still opens a connection, and the last
    // batch on it is the probe, not a KILL.
    ASSERT_TRUE(runtime::block_on(runtime_, kill_session(config_for(quiet), std::nullopt)).ok());
    EXPECT_EQ(quiet.sessions().at(0).batches.back(), session_probe);
}

// One table drives both sides: each entry gives the column and value the peer sends, the raw cell
// expected from the client and the JSON made from that cell. A new type is tested by an entry in
// typed_columns.hpp, with no change here.
TEST_F(ClientThroughPeer, ReadsEveryTypedColumnFromItsWireForm) {
    const auto columns = tds::typed_columns();
    tds::TdsPeer peer;
    peer.script("SELECT typed", tds::Reply::rows(tds::typed_result(columns)));
    const auto opened = connect(config_for(peer));
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto reply = run(*opened.value().client, "SELECT typed");
    ASSERT_TRUE(reply.ok()) << reply.message();
    ASSERT_TRUE(reply.value().first);
    const MssqlResultSet &result = *reply.value().first;
    ASSERT_EQ(result.columns.size(), columns.size());
    // The first row carries the values and the second a NULL in each column. Both are asserted
    // before the loop indexes them.
    ASSERT_EQ(result.rows.size(), 2u);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(columns[i].column.name);
        EXPECT_EQ(result.columns[i], columns[i].column.name);
        EXPECT_EQ(describe(result.rows[0][i]), columns[i].cell);
        // The JSON is made from the cell checked just above, so a failure here alone points at the
        // conversion and not at the reading.
        EXPECT_EQ(mssql_cell_to_json(result.rows[0][i]).dump(), columns[i].json);
        // A NULL has to come out as the null alternative for each type, not as a zero or an empty
        // text of that type.
        EXPECT_EQ(describe(result.rows[1][i]), "null");
    }
}

// libtds would read a variant value after a text one through the text's character conversion.
TEST_F(ClientThroughPeer, ReadsEachValueOfAVariantColumnByItsOwnTypeWhateverCameBefore) {
    // All values share one variant column, so the type changes from row to row. The order of the
    // rows is part of the test, because what is in question is whether one value affects the
    // reading of the next.
    const auto rows = tds::mixed_variant_rows();
    tds::TdsPeer peer;
    peer.script("SELECT mixed", tds::Reply::rows(tds::mixed_variant_result(rows)));
    const auto opened = connect(config_for(peer));
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto reply = run(*opened.value().client, "SELECT mixed");
    ASSERT_TRUE(reply.ok()) << reply.message();
    ASSERT_TRUE(reply.value().first);
    const MssqlResultSet &result = *reply.value().first;
    ASSERT_EQ(result.rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The trace names the base type as well as the row, since the column's own name would be
        // the same for each failure.
        SCOPED_TRACE("row " + std::to_string(i) + ", " + rows[i].column.name);
        EXPECT_EQ(describe(result.rows[i][0]), rows[i].cell);
        EXPECT_EQ(mssql_cell_to_json(result.rows[i][0]).dump(), rows[i].json);
    }
}

// A varchar's bytes are in its collation's code page, whether the column or a variant value names it.
TEST_F(ClientThroughPeer, DecodesAVariantsVarcharByTheCollationInItsOwnProperties) {
    const struct {
        const char *label;
        tds::Collation collation;
        std::string bytes;
        std::string utf8;
    } texts[] = {
        {"code page 1252", tds::latin1_general_collation, "caf\xE9", "caf\xC3\xA9"},
        {"code page 1251", tds::cyrillic_collation, "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"UTF-8", tds::utf8_collation, "caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93"},
    };
    // The same texts go out in two shapes: here as one row with a column for each text, and below
    // as one variant column with four rows for each text.
    tds::ResultSet plain;
    tds::ResultSet variants{{tds::variant_column("value")}, {}};
    std::vector<std::string> expected;
    // Adds a variant row and its expected description together, so the two lists stay the same
    // length and in the same order. The final loop compares them by index.
    const auto other = [&](tds::Column base, tds::Value value, std::string cell) {
        variants.rows.push_back({tds::variant_of(std::move(base), std::move(value))});
        expected.push_back(std::move(cell));
    };
    // For each text the order is varchar, int, nvarchar, char, which makes 12 rows in all. The int
    // and the nvarchar stand between two texts of the same collation and must be unaffected by it,
    // and the next varchar brings a different collation again.
    for (const auto &text : texts) {
        const auto column = tds::varchar_column(text.label, 20, text.collation);
        plain.columns.push_back(column);
        other(column, text.bytes, "string " + text.utf8);
        other(tds::int_column("int", 4), std::int64_t{7}, "int 7");
        other(tds::nvarchar_column("nvarchar", 4), std::string("\xD0\xB6"), "string \xD0\xB6");
        other(tds::char_column("char", 20, text.collation), text.bytes, "string " + text.utf8);
    }
    // The one row has to exist before the next line can append to it through back().
    plain.rows.emplace_back();
    for (const auto &text : texts) plain.rows.back().emplace_back(text.bytes);
    tds::TdsPeer peer;
    peer.script("SELECT plain", tds::Reply::rows(plain));
    peer.script("SELECT variants", tds::Reply::rows(variants));
    const auto opened = connect(config_for(peer));
    ASSERT_TRUE(opened.ok()) << opened.message();

    auto columns = run(*opened.value().client, "SELECT plain");
    ASSERT_TRUE(columns.ok()) << columns.message();
    ASSERT_TRUE(columns.value().first);
    ASSERT_EQ(columns.value().first->rows.size(), 1u);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i].label);
        EXPECT_EQ(describe(columns.value().first->rows[0].at(i)), "string " + texts[i].utf8);
    }
    // Read on the same connection as the plain columns, so the conversions chosen for those
    // columns must not carry over to the variants either.
    auto values = run(*opened.value().client, "SELECT variants");
    ASSERT_TRUE(values.ok()) << values.message();
    ASSERT_TRUE(values.value().first);
    ASSERT_EQ(values.value().first->rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(describe(values.value().first->rows[i][0]), expected[i]);
    }
}

// Messages of class 16 fail the exchange and one of class 10 does not. None of them costs the
// connection, which is used for all the batches in turn.
TEST_F(ClientThroughPeer, FailsAnExchangeOnAMessageAboveSeverityTenOnly) {
    tds::TdsPeer peer;
    peer.script("SELECT broken", tds::Reply::message({8134, 16, "Divide by zero error encountered."}));
    // The row is sent before the error. An error at the end still fails the whole batch, so a
    // caller never takes the rows before it for a complete answer.
    peer.script("SELECT late", tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{1}}}})
                                   .then_message({547, 16, "The INSERT statement conflicted."}));
    peer.script("PRINT", tds::Reply::message({0, 10, "just saying"}).then_row_count(3));
    const auto opened = connect(config_for(peer));
    ASSERT_TRUE(opened.ok()) << opened.message();
    MssqlClient &client = *opened.value().client;

    const auto broken = run(client, "SELECT broken");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind, ClientErrorKind::Server);
    // Compared whole, with the two spaces after "executing": the text carries the message, the
    // server's name, the line, and the code, state and class.
    EXPECT_EQ(broken.message(), "Token error: 'Divide by zero error encountered.' on server peer executing  on line 1 "
                                "(code: 8134, state: 1, class: 16)");
    // An error from the server is a complete answer, so the connection can go on being used.
    // Counting it as broken would make a reconnect follow a simple mistake in a query.
    EXPECT_FALSE(mssql_connection_broken(broken.error()));

    const auto late = run(client, "SELECT late");
    ASSERT_FALSE(late.ok());
    EXPECT_NE(late.message().find("The INSERT statement conflicted."), std::string::npos) << late.message();

    EXPECT_TRUE(run(client, "PRINT 'just saying'").ok());
    // The connection is still in step after each of them.
    EXPECT_TRUE(run(client, "SELECT 1").ok());
}

// This refusal comes from the server in answer to a login it received in full, not from one of the
// client's checks. The server's text, quotes included, has to reach the user behind the common
// start.
TEST_F(ClientThroughPeer, ReportsARefusedLoginWithTheServersText) {
    const std::string refusal = "Cannot open database \"scratch\" requested by the login. The login failed.";
    tds::TdsPeer peer({.login_error = tds::ServerMessage{4060, 11, refusal}});
    const auto opened = connect(config_for(peer));
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.message().starts_with("SQL Server login failed: ")) << opened.message();
    EXPECT_NE(opened.message().find(refusal), std::string::npos) << opened.message();
}

// The peer hangs up before it answers anything, so there is no server text to pass on. The test
// asks only that the open ends with a login failure.
TEST_F(ClientThroughPeer, GivesUpOnAServerThatClosesDuringTheHandshake) {
    tds::TdsPeer peer({.behaviour = tds::Behaviour::CloseAfterAccept});
    const auto opened = connect(config_for(peer));
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.message().starts_with("SQL Server login failed: ")) << opened.message();
}

// The bound covers the handshake as a whole, not the wait for a single packet. The second case
// shows the difference: an answer that arrives in small pieces keeps resetting a wait per packet
// but must still end at the bound.
TEST_F(ClientThroughPeer, GivesUpOnAServerThatDoesNotFinishTheHandshakeAtTheBound) {
    using namespace std::chrono;
    const struct {
        const char *label;
        tds::Options options;
        seconds bound;
        // For the dribbling peer the limit of 25 s lies between the 15 s bound and the 40 s after
        // which the peer gives up, so an open that merely outlasted the peer would fail the test.
        milliseconds longest;  // how long the open may take
    } cases[] = {
        // The bound is injected small; the real one is 15 s.
        {"silent after the pre-login", {.behaviour = tds::Behaviour::NeverAnswerPrelogin}, 2s, 3500ms},
        // Each packet comes well within the wait db-lib allows for one; the peer gives up after 40 s.
        {"dribbling its answer to the login", {.login_dribble = tds::Dribble{500ms, 40s}}, default_handshake_bound, 25s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer(c.options);
        const auto started = steady_clock::now();
        // Built directly rather than through config_for, which would fix the bound at 5 s.
        const auto opened = connect(peer_client_config(peer, c.bound));
        const auto took = steady_clock::now() - started;
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(opened.message().starts_with(
            "SQL Server login failed: the connection handshake (prelogin, TLS negotiation and login) did not complete "
            "within " +
            std::to_string(c.bound.count()) + "s"))
            << opened.message();
        // Checks that the client really waited and did not fail early for another reason. The 100
        // ms allow for small differences in timing: with the bound of 2 s, anything from 1.9 s up
        // to 3.5 s passes.
        EXPECT_GE(took, c.bound - 100ms);
        EXPECT_LT(took, c.longest);
        // The pre-login reached the server, and the client left once the bound expired.
        EXPECT_EQ(peer.sessions().at(0).client_encryption, tds::Encryption::Off);
        EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
    }
}

// The peer neither answers nor reacts to the attention, so two limits run out one after the other:
// the one for the request, then the one for stopping it. After that only closing the connection is
// left.
TEST_F(ClientThroughPeer, GivesUpOnAServerThatFallsSilentAfterTheLoginAtTheRequestLimit) {
    // Names both limits as set below, 200 ms each. It also warns that the work may go on at the
    // server, because nothing confirmed that it was stopped.
    const std::string unanswered =
        "SQL Server did not answer within 200ms, nor stop the request within 200ms when asked; the connection was "
        "closed, and what the request started may still complete on the server";
    const tds::ResultSet one_row{{tds::int_column("n", 4)}, {{std::int64_t{1}}}};
    const struct {
        const char *label;
        // The batch to which the silent reply is tied. This choice decides whether the open itself
        // runs into the silence or a statement after it.
        const char *fragment;
        tds::Reply reply;
        bool opens;  // the silence meets a statement after the open
    } cases[] = {
        {"on the session settings", "SET ANSI_NULLS ON", tds::Reply::nothing().then_ignore_attention(), false},
        {"in the middle of a reply", "SELECT 1", tds::Reply::rows(one_row).then_ignore_attention(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer;
        peer.script(c.fragment, c.reply);
        ClientConfig config = config_for(peer);
        config.limits.request = 200ms;
        config.limits.attention = 200ms;
        auto opened = connect(config);
        if (c.opens) {
            ASSERT_TRUE(opened.ok()) << opened.message();
            const auto silent = run(*opened.value().client, "SELECT 1");
            ASSERT_FALSE(silent.ok());
            EXPECT_EQ(silent.message(), unanswered);
            EXPECT_TRUE(mssql_connection_broken(silent.error()));
        } else {
            ASSERT_FALSE(opened.ok());
            // The same text as for a later statement, with the login's usual start, since the
            // session settings are sent as part of the open.
            EXPECT_EQ(opened.message(), "SQL Server login failed: " + unanswered);
        }
        EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
    }
}

TEST_F(ClientThroughPeer, AProbeMetBySilenceGivesAConnectionMadeAgainWithoutTheProbe) {
    tds::TdsPeer peer;
    peer.script("@@SPID", tds::Reply::nothing().then_ignore_attention());
    ClientConfig config = config_for(peer);
    config.limits.request = 200ms;
    config.limits.attention = 200ms;
    auto opened = connect(config);
    ASSERT_TRUE(opened.ok()) << opened.message();
    // The caller gets a usable client without an identity, the same outcome as when the probe is
    // answered with an error.
    EXPECT_FALSE(opened.value().session);
    // The connection whose probe may still be answered is closed: no later request reads that reply.
    EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
    const std::vector<std::string> settings{std::string(session_settings)};
    const std::vector<std::string> settings_and_probe{std::string(session_settings), std::string(session_probe)};
    auto sessions = peer.sessions();
    // Two connections were made. The first got the settings and the probe; the second got only the
    // settings, because a second probe could meet the same silence.
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].batches, settings_and_probe);
    EXPECT_EQ(sessions[1].batches, settings);
    EXPECT_TRUE(run(*opened.value().client, "SELECT 1").ok());
    // The list held here is a copy taken before the batch ran, so it has to be fetched again to
    // see that batch.
    sessions = peer.sessions();
    EXPECT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[1].batches.back(), "SELECT 1");
}

// Here the server does acknowledge the attention, so the message can say that the request was
// stopped, not that it may still complete. The connection is closed all the same, and the error
// counts as broken.
TEST_F(ClientThroughPeer, StopsARequestThatOutlastsTheLimitWithTheAttention) {
    tds::TdsPeer peer;
    peer.script("WAITFOR", tds::Reply::nothing().then_wait_for_attention());
    ClientConfig config = config_for(peer);
    config.limits.request = 200ms;
    // Only an upper bound: db-lib looks at the request's time about once a second.
    config.limits.attention = 10s;
    auto opened = connect(config);
    ASSERT_TRUE(opened.ok()) << opened.message();
    const auto stopped = run(*opened.value().client, "WAITFOR DELAY '01:00'");
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.message(),
              "SQL Server did not answer within 200ms; the request was stopped and the connection closed");
    EXPECT_TRUE(mssql_connection_broken(stopped.error()));
    // Exactly one attention: the client asks once and then waits for the acknowledgement.
    EXPECT_EQ(peer.sessions().at(0).attentions, 1);
    EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
}

TEST_F(ClientThroughPeer, WaitsForASlowServerWhoseHandshakeEndsWithinTheBound) {
    // The pre-login and the login are each answered after 1.2 s: 2.4 s in all.
    tds::TdsPeer peer({.reply_delay = 1200ms});
    ClientConfig config = config_for(peer);
    // The bound covers both waits together, so 3 s leaves 0.6 s to spare beyond the 2.4 s. This is
    // the counterpart of the tests in which a slow peer is given up.
    config.handshake_bound = 3s;
    const auto opened = connect(config);
    EXPECT_TRUE(opened.ok()) << opened.message();
}

// The WAITFOR sent as a batch or as the statement of sp_executesql, its reply dropped.
boost::asio::awaitable<ClientResult<void>> send_waitfor(MssqlClient &client, bool as_call) {
    // A local of the coroutine, kept in its frame while the call below is awaited, so the text
    // stays valid until the call has ended.
    const std::string waitfor = "WAITFOR DELAY '01:00'";
    if (as_call) co_return co_await client.run_executesql(waitfor);
    // run_batch returns a reply, while the call returns none. The reply is dropped and only its
    // error passed on, which gives both ways the same result type for the race with the token.
    auto reply = co_await client.run_batch(waitfor, KeptResults::first);
    if (!reply) co_return std::move(reply).error();
    co_return ClientResult<void>{};
}

// In each case the cancel arrives at a different point of the exchange. The caller must get an
// answer each time, and the connection must end closed, whether or not the server plays along.
TEST_F(ClientThroughPeer, SendsTheAttentionWhenARunningBatchOrCallIsCancelled) {
    const tds::ResultSet one_row{{tds::int_column("n", 4)}, {{std::int64_t{1}}}};
    const std::string unacknowledged =
        "SQL Server did not acknowledge the cancel within 300ms; the connection was closed";
    const struct {
        const char *label;
        tds::Reply reply;
        bool as_call = false;
        bool acknowledged = true;
    } cases[] = {
        {"before any answer", tds::Reply::nothing().then_wait_for_attention()},
        {"in the middle of a result",
         tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{1}}, {std::int64_t{2}}}})
             .then_wait_for_attention()},
        {"while rows keep coming", tds::Reply::rows(one_row).then_endless_rows()},
        {"a call of sp_executesql in the middle of a result", tds::Reply::rows(one_row).then_wait_for_attention(),
         true},
        // The connection is cut once the attention limit has passed since the cancel.
        {"by a server that never acknowledges it", tds::Reply::rows(one_row).then_ignore_attention(), false, false},
        {"by a server that keeps sending rows and never acknowledges it",
         tds::Reply::rows(one_row).then_endless_rows(false), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer;
        peer.script("WAITFOR", c.reply);
        ClientConfig config = config_for(peer);
        // The limit only ends the wait for an acknowledgement that never comes; one that comes
        // needs up to a second more, db-lib's interval between two looks at the cancel (a cut
        // before that sends no attention at all).
        config.limits.attention = c.acknowledged ? 10s : 300ms;
        auto opened = connect(config);
        ASSERT_TRUE(opened.ok()) << opened.message();
        MssqlClient &client = *opened.value().client;

        runtime::CancellationToken token;
        // The request blocks its thread until it ends, so it runs on another one while this thread
        // waits for the right moment and cancels. The future is declared after the token and the
        // client that the lambda uses by reference, and its destructor waits for the thread, so
        // both outlive the work.
        auto running = std::async(std::launch::async, [&] {
            return runtime::block_on(runtime_, runtime::race_with_token(token, send_waitfor(client, c.as_call)));
        });
        // The cancel must come after the statement has reached the server, or there would be
        // nothing to stop there. The open has sent batches of its own, so the last one is compared
        // by its text; a call of sp_executesql is recorded in a list apart.
        ASSERT_TRUE(peer.wait_for([](const auto &sessions) {
            if (sessions.empty()) return false;
            const auto &batches = sessions[0].batches;
            return !sessions[0].calls.empty() || (!batches.empty() && batches.back().starts_with("WAITFOR"));
        }));
        token.cancel();
        // The cancelled call still answers (the race keeps a result the work produced).
        const auto outcome = running.get();
        // Two layers are opened in turn: the race must have kept a result, and that result must be
        // a failure.
        ASSERT_TRUE(outcome.has_value());
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->message(), c.acknowledged ? "Query cancelled" : unacknowledged);
        // An acknowledged cancel is reported as the user's own doing, and a cut connection as an
        // I/O error. Both count as broken, since the client gives up its connection either way.
        EXPECT_EQ(outcome->error().kind, c.acknowledged ? ClientErrorKind::Cancelled : ClientErrorKind::Io);
        EXPECT_TRUE(mssql_connection_broken(outcome->error()));
        // Not checked in the other cases: with a limit of 300 ms the connection may be cut before
        // db-lib next looks at the cancel, and then no attention goes out.
        if (c.acknowledged) {
            EXPECT_EQ(peer.sessions().at(0).attentions, 1);
        }
        // The cancelled client closes its connection rather than reuse it.
        EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
    }
}

TEST_F(ClientThroughPeer, CollectsEveryResultSetOfABatchUpToTheRowCapEach) {
    tds::ResultSet five{{tds::int_column("n", 4)}, {}};
    for (std::int64_t n = 1; n <= 5; ++n) five.rows.push_back({n});
    tds::TdsPeer peer;
    // Four parts in one reply: a bare row count, a set of five rows, a set with a column but no
    // rows, and another bare row count. Two result sets are expected from them.
    peer.script(
        "SELECT sets",
        tds::Reply::row_count(3).then_rows(five).then_rows({{tds::nvarchar_column("empty", 10)}, {}}).then_row_count(2));
    const auto opened = connect(config_for(peer));
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto sets = runtime::block_on(runtime_, opened.value().client->run_collecting("SELECT sets", 2));
    ASSERT_TRUE(sets.ok()) << sets.message();
    // A row count alone is no result set; a described set without rows is one.
    ASSERT_EQ(sets.value().size(), 2u);
    EXPECT_EQ(sets.value()[0].kept.columns, std::vector<std::string>{"n"});
    ASSERT_EQ(sets.value()[0].kept.rows.size(), 2u);
    EXPECT_EQ(describe(sets.value()[0].kept.rows[1][0]), "int 2");
    // The cap limits what is kept, not what is counted: with a cap of 2, rows 1 and 2 are kept and
    // the total still says 5. A caller can tell from the difference that the set was cut.
    EXPECT_EQ(sets.value()[0].total_rows, 5u);
    EXPECT_EQ(sets.value()[1].kept.columns, std::vector<std::string>{"empty"});
    EXPECT_EQ(sets.value()[1].total_rows, 0u);
    // Skipping the rows beyond the cap leaves the connection in step.
    EXPECT_TRUE(run(*opened.value().client, "SELECT 1").ok());
}

// A different cap from that of run_collecting: there the surplus is skipped and the run succeeds,
// while here the batch fails, because a reply cut short must not pass for a whole one. The peer
// sends rows without end, so reading on to the end is no way out.
TEST_F(ClientThroughPeer, StopsAnAnswerItKeepsAtItsRowCap) {
    const tds::ResultSet one_row{{tds::int_column("n", 4)}, {{std::int64_t{1}}}};
    const std::string capped = "The server's answer holds more than 3 rows, more than Morvex reads for it; the rest "
                               "was not read";
    const struct {
        const char *label;
        tds::Reply reply;
        std::string message;
        bool keeps_connection;
    } cases[] = {
        {"rows without end", tds::Reply::rows(one_row).then_endless_rows(), capped, true},
        {"rows without end from a server that will not stop", tds::Reply::rows(one_row).then_endless_rows(false),
         capped + "; the server did not stop sending, so the connection was closed", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer;
        peer.script("SELECT 1", c.reply);
        ClientConfig config = config_for(peer);
        config.limits.reply_rows = 3;
        // Kept short because the second case has to wait the limit out: that peer goes on sending
        // rows after the attention.
        config.limits.attention = 300ms;
        auto opened = connect(config);
        ASSERT_TRUE(opened.ok()) << opened.message();
        const auto reply = run(*opened.value().client, "SELECT 1");
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.message(), c.message);
        EXPECT_EQ(mssql_connection_broken(reply.error()), !c.keeps_connection);
        // The attention is sent in both cases. What differs is whether the server stops, and with
        // it whether the connection can be kept.
        EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].attentions == 1; }));
        if (c.keeps_connection) {
            // The attention's acknowledgement ended the reply: the next one is in step.
            EXPECT_TRUE(run(*opened.value().client, "SELECT 2").ok());
        }
    }
}

TEST_F(ClientThroughPeer, BoundsTheBytesOfTheDriversOwnRepliesButNotTheConsoles) {
    // Twenty texts of 8,000 bytes each on the wire: 160,000 bytes in all.
    tds::ResultSet long_texts{{tds::nvarchar_column("text", 4000)}, {}};
    // The 4,000 characters take two bytes each in an nvarchar, which gives the 8,000 bytes for a
    // row.
    for (int row = 0; row < 20; ++row) long_texts.rows.push_back({std::string(4000, 'x')});
    const struct {
        const char *label;
        std::uint64_t reply_bytes;
        std::string failure;  // none: the reply is read whole
    } cases[] = {
        {"over the bound", std::uint64_t{64} * 1024,
         "The server's answer holds more than 65536 bytes, more than Morvex reads for it; the rest was not read and "
         "the connection was closed"},
        {"within the bound", std::uint64_t{1024} * 1024, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer;
        peer.script("SELECT long", tds::Reply::rows(long_texts));
        ClientConfig config = config_for(peer);
        // The total of 160,000 bytes lies between the two bounds tried, 65,536 and 1,048,576, so
        // the same reply fails under one and is read whole under the other.
        config.limits.reply_bytes = c.reply_bytes;
        auto opened = connect(config);
        ASSERT_TRUE(opened.ok()) << opened.message();
        MssqlClient &client = *opened.value().client;

        // The console's statements keep every value, however long.
        auto console = runtime::block_on(runtime_, client.run_collecting("SELECT long", 1000));
        ASSERT_TRUE(console.ok()) << console.message();
        ASSERT_EQ(console.value().size(), 1u);
        EXPECT_EQ(console.value()[0].kept.rows.size(), 20u);

        // The same batch on the same connection as the console's run, so only the way of reading
        // it differs.
        auto reply = run(client, "SELECT long");
        if (c.failure.empty()) {
            ASSERT_TRUE(reply.ok()) << reply.message();
            EXPECT_EQ(reply.value().first->rows.size(), 20u);
            EXPECT_TRUE(run(client, "SELECT long").ok());
            continue;
        }
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.message(), c.failure);
        // Going over the byte bound costs the connection, whereas the row cap can leave it usable
        // if the server stops in time.
        EXPECT_TRUE(mssql_connection_broken(reply.error()));
    }
}

TEST_F(ClientThroughPeer, ClosesAConnectionOnWhichTheServerSentDataNoRequestAskedFor) {
    // An answer after the reply's final DONE would be read as the reply to the next request,
    // whether it came in packets of its own or in the packet of that final DONE.
    const tds::Reply stray = tds::Reply::rows({{tds::varchar_column("name", 13)}, {{std::string("SHIFTED-stray")}}});
    // A proper and complete reply. The stray one is attached behind it, so the request that gets
    // this answer has no reason to fail.
    const tds::Reply probe = tds::Reply::rows({{tds::int_column("p", 4)}, {{std::int64_t{0}}}});
    const struct {
        const char *label;
        tds::Reply reply;
    } cases[] = {
        {"in packets of its own", tds::Reply(probe).then_trailing(stray)},
        {"in the packet of the final DONE", tds::Reply(probe).then_glued(stray)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        tds::TdsPeer peer;
        peer.script("SELECT probe", c.reply);
        // The right answer to the second request, with a text of its own. It is scripted so that
        // the request would succeed if it were ever sent.
        peer.script("SELECT 'mark1'", tds::Reply::rows({{tds::varchar_column("m", 5)}, {{std::string("mark1")}}}));
        auto opened = connect(config_for(peer));
        ASSERT_TRUE(opened.ok()) << opened.message();
        MssqlClient &client = *opened.value().client;
        // The probe succeeds: the surplus data is noticed only when the next request is about to
        // go out.
        ASSERT_TRUE(run(client, "SELECT probe").ok());
        const auto next = run(client, "SELECT 'mark1'");
        ASSERT_FALSE(next.ok());
        EXPECT_EQ(next.error().kind, ClientErrorKind::Protocol);
        EXPECT_EQ(next.message(),
                  "SQL Server sent data when no request was out, which the next reply would be read as: the connection "
                  "was left out of sync with the server and was closed");
        EXPECT_TRUE(mssql_connection_broken(next.error()));
        // The second batch never left the client. Had it been sent, the stray rows would have been
        // taken for its reply, and each later reply would have been one behind.
        EXPECT_EQ(peer.sessions().at(0).batches.back(), "SELECT probe");
        EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
    }
}

TEST_F(ClientThroughPeer, StreamsAReplyABatchOfRowsAtATime) {
    tds::ResultSet many{{tds::int_column("n", 4)}, {}};
    for (std::int64_t n = 1; n <= 2500; ++n) many.rows.push_back({n});
    tds::TdsPeer peer;
    // The second set has a column and no rows, so the stream has to announce a set even when there
    // is nothing to read from it.
    peer.script("SELECT many", tds::Reply::rows(many).then_rows({{tds::int_column("m", 4)}, {}}));
    peer.script("SELECT failing", tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{1}}, {std::int64_t{2}}}})
                                      .then_message({8134, 16, "Divide by zero error encountered."}));
    const auto opened = connect(config_for(peer));
    ASSERT_TRUE(opened.ok()) << opened.message();
    MssqlClient &client = *opened.value().client;

    std::vector<std::string> batches;
    auto batch = runtime::block_on(runtime_, client.stream_batch("SELECT many", 1000));
    for (;;) {
        ASSERT_TRUE(batch.ok()) << batch.message();
        // A reference into the current batch, good only until the batch is replaced at the end of
        // the loop body. What is needed from it is therefore turned into text first.
        const auto &read = batch.value();
        batches.push_back((read.columns.empty() ? std::string("-") : read.columns[0]) + ":" +
                          std::to_string(read.rows.size()) + (read.set_ended ? " ended" : "") +
                          (read.reply_ended ? " done" : ""));
        if (read.reply_ended) break;
        batch = runtime::block_on(runtime_, client.next_rows(1000));
    }
    // Of the 2,500 rows read 1,000 at a time, the third read gives the last 500 and says that the
    // set has ended. The empty set then takes a read of its own, and a last one without columns
    // reports the end of the reply.
    EXPECT_EQ(batches, (std::vector<std::string>{"n:1000", "n:1000", "n:500 ended", "m:0 ended", "-:0 done"}));
    EXPECT_TRUE(run(client, "SELECT 1").ok());

    // The rows before the failure come; the read that meets the failure fails.
    std::size_t rows = 0;
    auto failing = runtime::block_on(runtime_, client.stream_batch("SELECT failing", 1000));
    // Stops at a failure or at the end of the reply, so a stream that wrongly ended well would not
    // loop for ever but fail the assertion after it.
    while (failing.ok() && !failing.value().reply_ended) {
        rows += failing.value().rows.size();
        failing = runtime::block_on(runtime_, client.next_rows(1000));
    }
    ASSERT_FALSE(failing.ok());
    EXPECT_EQ(rows, 2u);
    EXPECT_NE(failing.message().find("Divide by zero error encountered."), std::string::npos) << failing.message();
}

// The same cancel seen from the driver, with its two steps: the attention on the connection that
// runs the batch, then a KILL of that session sent from a new connection, which takes over as the
// driver's client.
TEST_F(ClientThroughPeer, ACancelledConsoleRunStopsTheBatchThenKillsItsSessionFromTheNextClient) {
    tds::TdsPeer peer;
    peer.script("@@SPID", probe_reply({{std::int64_t{57}, std::string("2024-05-01T10:20:30.123")}}));
    peer.script("WAITFOR", tds::Reply::nothing().then_wait_for_attention());
    // The connect function is passed in, here the real one. The identity of the first session,
    // needed later for the KILL, comes from the probe scripted above.
    auto connected = runtime::block_on(runtime_, MssqlDriver::connect_with(config_for(peer), connect_client));
    ASSERT_TRUE(connected.ok()) << connected.message();
    auto driver = std::move(connected).value();

    runtime::CancellationToken token;
    auto running = std::async(std::launch::async, [&] {
        return runtime::block_on(runtime_, driver->execute_query_cancellable("", "WAITFOR DELAY '01:00'", token));
    });
    ASSERT_TRUE(peer.wait_for([](const auto &sessions) {
        return !sessions.empty() && !sessions[0].batches.empty() && sessions[0].batches.back().starts_with("WAITFOR");
    }));
    token.cancel();
    const auto outcome = running.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.message(), "Query cancelled");
    const auto sessions = peer.sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].attentions, 1);
    EXPECT_EQ(sessions[0].batches.back(), "WAITFOR DELAY '01:00'");  // no probe, no rollback after it
    // The batch is built from the identity that the first connection's probe gave, so the KILL is
    // aimed at the session that was cancelled.
    EXPECT_EQ(sessions[1].batches.back(), kill_session_batch(SessionIdentity{57, "2024-05-01T10:20:30.123"}));
    // The kill's connection is the shared client now.
    auto next = runtime::block_on(runtime_, driver->execute_query("", "SELECT 1"));
    EXPECT_TRUE(next.ok()) << next.message();
    // Still two: the statement after the cancel used the connection opened for the KILL and did
    // not make a third.
    EXPECT_EQ(peer.sessions().size(), 2u);
}

// The parts of a script between its GO lines are sent as batches of their own. CREATE VIEW shows
// why: SQL Server accepts it only as the first statement of a batch, so a script checked in one
// piece would be refused although it is valid.
TEST_F(ClientThroughPeer, ChecksEachBatchOfAScriptAloneBetweenParseOnlyOnAndOff) {
    // Longer than nvarchar(4000) and outside any code page: the batch carries it whole.
    std::string query = "SELECT N'\u00e9t\u00e9 \u65e5\u672c \U0001F600'";
    while (query.size() < 9000) query += " + N'\u00fc'";
    tds::TdsPeer peer;
    peer.script("SELEC 1", tds::Reply::message({102, 15, "Incorrect syntax near '1'."}));
    auto connected = runtime::block_on(runtime_, MssqlDriver::connect_with(config_for(peer), connect_client));
    ASSERT_TRUE(connected.ok()) << connected.message();
    auto driver = std::move(connected).value();
    // How many batches the open itself sent. They are left out of the comparison below, which is
    // about the checks alone.
    const auto setup_batches = peer.sessions().at(0).batches.size();

    const auto valid = runtime::block_on(runtime_,
                                         driver->validate_query("", query + "\nGO\nCREATE VIEW v AS SELECT 1 AS a"));
    ASSERT_TRUE(valid.ok()) << valid.message();
    // The outer result says whether the check could be made, and the inner value holds the syntax
    // error, if there is one. Empty means that the script is valid.
    EXPECT_FALSE(valid.value()) << valid.value()->message;
    const auto invalid = runtime::block_on(runtime_, driver->validate_query("", "SELEC 1\nGO\nSELECT 2"));
    ASSERT_TRUE(invalid.ok()) << invalid.message();
    ASSERT_TRUE(invalid.value());
    EXPECT_EQ(invalid.value()->message, "Token error: 'Incorrect syntax near '1'.' on server peer executing  on line 1 "
                                        "(code: 102, state: 1, class: 15)");

    const auto session = peer.sessions().at(0);
    // The batches went out as plain text and not as a parameter of sp_executesql.
    EXPECT_TRUE(session.calls.empty());
    const std::vector<std::string> checks(session.batches.begin() + static_cast<std::ptrdiff_t>(setup_batches),
                                          session.batches.end());
    // After the refused "SELEC 1" the second batch of that script is not sent, but PARSEONLY is
    // still turned off. Left on, the setting would make the server parse later statements without
    // running them.
    EXPECT_EQ(checks,
              (std::vector<std::string>{"SET PARSEONLY ON", query, "CREATE VIEW v AS SELECT 1 AS a",
                                        "SET PARSEONLY OFF", "SET PARSEONLY ON", "SELEC 1", "SET PARSEONLY OFF"}));
    // The connection is still in step after the refused one.
    EXPECT_TRUE(runtime::block_on(runtime_, driver->query("SELECT 1")).ok());
    EXPECT_EQ(peer.sessions().size(), 1u);
}

TEST_F(ClientThroughPeer, ReadsAReplyThatSpansManyPackets) {
    // About 60 KB of rows: fifteen packets of 4 KB, rows split across packet ends.
    const std::string text(150, 'x');
    tds::ResultSet result{{tds::int_column("n", 4), tds::nvarchar_column("text", 200)}, {}};
    // The row's number stands in both columns, so a row that was lost, repeated or joined wrongly
    // at the end of a packet would not match its position.
    for (std::int64_t n = 0; n < 200; ++n) result.rows.push_back({n, text + std::to_string(n)});
    tds::TdsPeer peer;
    peer.script("SELECT many", tds::Reply::rows(result));
    const auto opened = connect(config_for(peer));
    ASSERT_TRUE(opened.ok()) << opened.message();
    auto reply = run(*opened.value().client, "SELECT many");
    ASSERT_TRUE(reply.ok()) << reply.message();
    const auto &rows = reply.value().first->rows;
    ASSERT_EQ(rows.size(), 200u);
    // The last row is the one to check: it comes out right only if the reading stayed in step
    // through all the packets before it.
    EXPECT_EQ(describe(rows[199][0]), "int 199");
    EXPECT_EQ(describe(rows[199][1]), "string " + text + "199");
}

// The connection ends after two complete rows but before the end of the reply. Those rows must not
// come back as a success, because nothing says that they were all.
TEST_F(ClientThroughPeer, ReportsAConnectionCutMidResultAsBroken) {
    tds::TdsPeer peer;
    peer.script("SELECT cut",
                tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{1}}, {std::int64_t{2}}}}).then_close());
    const auto opened = connect(config_for(peer));
    ASSERT_TRUE(opened.ok()) << opened.message();
    const auto cut = run(*opened.value().client, "SELECT cut");
    ASSERT_FALSE(cut.ok());
    // Either kind will do, as a cut can show as a failed read or as a reply that stops too soon.
    // What callers rely on is the check after it, that the connection counts as broken.
    EXPECT_TRUE(cut.error().kind == ClientErrorKind::Io || cut.error().kind == ClientErrorKind::Protocol)
        << cut.message();
    EXPECT_TRUE(mssql_connection_broken(cut.error()));
}

}  // namespace
}  // namespace morvex::db::mssql
