// The contact point text: host and port, an IPv6 address (with or without a zone) in brackets.
#include <gtest/gtest.h>

#include "db/cassandra/cql/contact_point.hpp"

namespace morvex::db::cassandra::cql {
namespace {

// Checks that parse_contact_point splits a text into host and port, taking the brackets off an
// IPv6 address but keeping its zone, and that the original text is kept unchanged beside them.
TEST(CqlContactPoint, HostAndPort) {
    struct Case {
        const char *text;
        const char *host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:9042", "127.0.0.1", 9042},
        {"cassandra.example.com:19042", "cassandra.example.com", 19042},
        {"[::1]:9042", "::1", 9042},
        {"[fe80::1%eth0]:9042", "fe80::1%eth0", 9042},
        {"db:65535", "db", 65535},
    };
    for (const Case &c : cases) {
        const auto point = parse_contact_point(c.text);
        ASSERT_TRUE(point) << c.text << ": " << point.message();
        EXPECT_EQ(point->host, c.host) << c.text;
        EXPECT_EQ(point->port, c.port) << c.text;
        EXPECT_EQ(point->text, c.text);
    }
}

TEST(CqlContactPoint, Refusals) {
    using namespace std::string_literals;
    // The s suffix makes each case a std::string of its full length, so the NUL in the last one
    // reaches the parser and is expected in the message too. Port 65536 is one above the largest
    // accepted case, and "::1:9042" fails for want of brackets.
    for (const std::string &text : {"db"s, "db:"s, ":9042"s, "::1:9042"s, "[::1]9042"s, "[::1:9042"s, "db:65536"s,
                                    "db:-1"s, "db:90 42"s, "[]:9042"s, "d\0b:9042"s}) {
        const auto point = parse_contact_point(text);
        ASSERT_FALSE(point) << text;
        EXPECT_EQ(point.message(), "The Cassandra contact point '" + text + "' is not of the form host:port");
    }
}

}  // namespace
}  // namespace morvex::db::cassandra::cql
