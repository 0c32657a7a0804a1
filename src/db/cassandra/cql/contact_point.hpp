// The one node a session talks to, from its "host:port" text; an IPv6 address comes in brackets
// ("[::1]:9042", "[fe80::1%eth0]:9042").
// Invariant: the host is never empty and holds no NUL (name look-up would stop there and reach
// another host than the text names).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

struct ContactPoint {
    std::string host;  // a name or an address, without brackets
    std::uint16_t port = 0;
    std::string text;  // as given, for messages
};

// Fails with "The Cassandra contact point '{}' is not of the form host:port".
Result<ContactPoint> parse_contact_point(std::string_view text);

}  // namespace morvex::db::cassandra::cql
