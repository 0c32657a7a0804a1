// What a CQL session is opened with: the one contact point, the credentials for password
// authentication, and the two time limits.
// Invariant: the password is used for the authentication answer only; it never reaches a message.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace morvex::db::cassandra::cql {

struct Credentials {
    std::string user;
    std::string password;
};

struct SessionOptions {
    std::string contact_point;  // "host:port", an IPv6 address in brackets
    // Answered when the server asks for authentication; without them such a server is refused.
    std::optional<Credentials> credentials;
    // For opening one connection: name look-up, TCP connect and the start-up exchanges.
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(5);
    // For the answer to one request.
    std::chrono::milliseconds request_timeout = std::chrono::seconds(12);
};

}  // namespace morvex::db::cassandra::cql
