// Request bodies against bytes written by hand: STARTUP, the SASL PLAIN answer, QUERY with and
// without bound values, page size and paging state (always at LOCAL_ONE), PREPARE, and the
// refusals of what a request cannot carry.
#include <gtest/gtest.h>

#include <string>

#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/cql/wire/requests.hpp"

namespace morvex::db::cassandra::cql {
namespace {

using testing::cql::hex;
using testing::cql::WireBytes;

// The expected body is a string map: a two-byte count of 1, then one key and its value. A
// compression entry would raise the count and add bytes, so comparing the whole body also proves
// that none is asked for.
TEST(CqlRequests, StartupAsksForCql3WithoutCompression) {
    EXPECT_EQ(startup_body(), static_cast<Bytes>(WireBytes().u16(1).string("CQL_VERSION").string("3.0.0")));
}

TEST(CqlRequests, AuthenticationAnswerIsSaslPlain) {
    // The answer is length-prefixed: a zero byte, the user name, another zero byte, the password,
    // so 1 + 9 + 1 + 6 = 17. Nothing stands before the first zero, which leaves the SASL
    // authorization identity empty.
    EXPECT_EQ(
        *auth_response_body("cassandra", "s3cret"),
        static_cast<Bytes>(WireBytes().i32(17).u8(0).raw(hex("63617373616e647261")).u8(0).raw(hex("733363726574"))));
    EXPECT_EQ(*auth_response_body("u", ""), static_cast<Bytes>(WireBytes().i32(3).u8(0).u8('u').u8(0)))
        << "an empty password is sent empty";
}

TEST(CqlRequests, QueryBodies) {
    struct Case {
        const char *label;
        Statement statement;
        Bytes expected;
    };
    Statement unpaged{"SELECT now() FROM system.local", {}, std::nullopt, std::nullopt};
    Statement bound{
        "SELECT * FROM t WHERE k = ? AND v = ?", {text_value("ks"), NullValue{}}, std::nullopt, std::nullopt};
    Statement first_page{"SELECT * FROM t", {}, 101, std::nullopt};
    Statement next_page{"SELECT * FROM t", {}, 101, hex("0a0b")};
    // After the text come the consistency, 0x000A, and one byte of flags: 0x01 announces bound
    // values, 0x04 a page size and 0x08 a paging state, so the next page carries 0x04 + 0x08 =
    // 0x0C. The optional parts follow in that order. Each value has its own length in front, and a
    // null is the length -1 with no bytes after it.
    const Case cases[] = {
        {"unpaged, no values", unpaged, WireBytes().long_string("SELECT now() FROM system.local").u16(0x000A).u8(0x00)},
        {"bound values", bound,
         WireBytes()
             .long_string("SELECT * FROM t WHERE k = ? AND v = ?")
             .u16(0x000A)
             .u8(0x01)
             .u16(2)
             .bytes(hex("6b73"))
             .i32(-1)},
        {"first page", first_page, WireBytes().long_string("SELECT * FROM t").u16(0x000A).u8(0x04).i32(101)},
        {"next page", next_page,
         WireBytes().long_string("SELECT * FROM t").u16(0x000A).u8(0x0C).i32(101).bytes(hex("0a0b"))},
    };
    for (const Case &c : cases) {
        const auto body = query_body(c.statement);
        ASSERT_TRUE(body) << c.label << ": " << body.message();
        EXPECT_EQ(*body, c.expected) << c.label;
    }
}

TEST(CqlRequests, PrepareCarriesTheTextAsItIs) {
    // The spaces at both ends must survive, as the text is neither trimmed nor rewritten.
    EXPECT_EQ(*prepare_body(" SELECT 1 "), static_cast<Bytes>(WireBytes().long_string(" SELECT 1 ")));
}

TEST(CqlRequests, Refusals) {
    Statement zero_page{"SELECT 1", {}, 0, std::nullopt};
    const auto zero = query_body(zero_page);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.message(), "The page size must be a positive number of rows, not 0");

    // The count of values travels in two bytes, so 65536 is the first number that does not fit;
    // cut to 16 bits it would read as 0.
    Statement many_values{"SELECT 1", std::vector<WireValue>(65536, NullValue{}), std::nullopt, std::nullopt};
    const auto many = query_body(many_values);
    ASSERT_FALSE(many);
    EXPECT_EQ(many.message(), "The statement has 65536 bound values, more than the protocol's limit of 65535");

    // One byte over the limit: 256 * 1024 * 1024 is 268435456.
    const std::string huge(256u * 1024 * 1024 + 1, 'x');
    const auto too_long = prepare_body(huge);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.message(),
              "The statement is too large to send: 268435457 bytes, more than the protocol's limit of 268435456 bytes");
}

}  // namespace
}  // namespace morvex::db::cassandra::cql
