// The bodies of the requests this client sends: STARTUP, AUTH_RESPONSE, QUERY and PREPARE (OPTIONS
// has none). Every query runs at consistency LOCAL_ONE, the common drivers' default.
// Invariant: a body that is built is at most max_frame_body bytes long; what would not fit fails
// here, with a text that quotes neither the statement nor a credential.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/cassandra/cql/wire/primitives.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

inline constexpr Consistency query_consistency = Consistency::LocalOne;

// One unprepared statement. Without a page size the server answers every row at once.
struct Statement {
    std::string text;
    std::vector<WireValue> values;          // bound to the statement's markers by position
    std::optional<std::int32_t> page_size;  // rows per page; positive
    std::optional<Bytes> paging_state;      // from the page before, to continue after it
};

// A bound value of the CQL text types, as UTF-8 bytes.
WireValue text_value(std::string_view text);

// CQL_VERSION 3.0.0 and no compression.
Bytes startup_body();

// The SASL PLAIN token ("\0user\0password") that password authentication expects.
Result<Bytes> auth_response_body(std::string_view user, std::string_view password);

Result<Bytes> query_body(const Statement &statement);

Result<Bytes> prepare_body(std::string_view text);

}  // namespace morvex::db::cassandra::cql
