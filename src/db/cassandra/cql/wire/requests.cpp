/*
 * Builds the request bodies as bytes for a frame whose header is not made here. The functions
 * share no state: each fills its own BodyWriter and moves the bytes out. Those that take input
 * first check the sizes of the single parts, so an oversized one fails before it is copied, and
 * then pass the finished body through within_frame_limit, which catches parts that fit alone but
 * not together.
 */
#include "db/cassandra/cql/wire/requests.hpp"

#include <utility>

#include <fmt/format.h>

#include "db/cassandra/cql/wire/body_writer.hpp"
#include "db/cassandra/cql/wire/frame.hpp"

namespace morvex::db::cassandra::cql {

namespace {

namespace query_flags {
constexpr std::uint8_t values = 0x01;
constexpr std::uint8_t page_size = 0x04;
constexpr std::uint8_t paging_state = 0x08;
}  // namespace query_flags

// The count of bound values travels as a [short], so 65535 is the largest number it can carry.
constexpr std::size_t max_bound_values = 0xFFFF;

Error too_large(const char *what, std::size_t size) {
    return make_error(fmt::format("{} is too large to send: {} bytes, more than the protocol's limit of {} bytes", what,
                                  size, max_frame_body));
}

// Measures the body before moving the bytes out, because the writer must not be used after take().
// The length fields the writer adds count towards the limit too.
Result<Bytes> within_frame_limit(BodyWriter &&body, const char *what) {
    if (body.bytes().size() > max_frame_body) return too_large(what, body.bytes().size());
    return std::move(body).take();
}

// A value that holds no Bytes counts as 0 here, since it adds no content of its own.
std::size_t value_size(const WireValue &value) {
    const auto *bytes = std::get_if<Bytes>(&value);
    return bytes ? bytes->size() : 0;
}

}  // namespace

WireValue text_value(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes startup_body() {
    BodyWriter body;
    body.write_string_map({{"CQL_VERSION", "3.0.0"}});
    return std::move(body).take();
}

Result<Bytes> auth_response_body(std::string_view user, std::string_view password) {
    if (user.size() + password.size() > max_frame_body) {
        return make_error("The user name and password are too long to send");
    }
    Bytes token;
    token.reserve(user.size() + password.size() + 2);
    // The zero bytes separate the parts: user "ab" with password "c" gives 00 61 62 00 63, which
    // is 2 + 1 + 2 = 5 bytes.
    token.push_back(0);
    token.insert(token.end(), user.begin(), user.end());
    token.push_back(0);
    token.insert(token.end(), password.begin(), password.end());
    BodyWriter body;
    body.write_bytes(token);
    return within_frame_limit(std::move(body), "The authentication answer");
}

Result<Bytes> query_body(const Statement &statement) {
    if (statement.text.size() > max_frame_body) return too_large("The statement", statement.text.size());
    if (statement.values.size() > max_bound_values) {
        return make_error(fmt::format("The statement has {} bound values, more than the protocol's limit of {}",
                                      statement.values.size(), max_bound_values));
    }
    for (const WireValue &value : statement.values) {
        if (value_size(value) > max_frame_body) return too_large("A bound value", value_size(value));
    }
    // Zero is refused along with negative numbers; to get the rows unpaged, leave page_size
    // absent.
    if (statement.page_size && *statement.page_size <= 0) {
        return make_error(fmt::format("The page size must be a positive number of rows, not {}", *statement.page_size));
    }
    if (statement.paging_state && statement.paging_state->size() > max_frame_body) {
        return too_large("The paging state", statement.paging_state->size());
    }
    // The server learns from these bits which optional fields follow, so each condition here must
    // match the one that writes the field below. Values and a page size without a paging state
    // give 0x01 | 0x04 = 0x05.
    std::uint8_t flags = 0;
    if (!statement.values.empty()) flags |= query_flags::values;
    if (statement.page_size) flags |= query_flags::page_size;
    if (statement.paging_state) flags |= query_flags::paging_state;

    BodyWriter body;
    body.write_long_string(statement.text);
    body.write_consistency(query_consistency);
    body.write_byte(flags);
    if (!statement.values.empty()) {
        // The cast loses nothing, because larger counts were refused above.
        body.write_short(static_cast<std::uint16_t>(statement.values.size()));
        for (const WireValue &value : statement.values) body.write_value(value);
    }
    if (statement.page_size) body.write_int(*statement.page_size);
    if (statement.paging_state) body.write_bytes(*statement.paging_state);
    return within_frame_limit(std::move(body), "The statement");
}

Result<Bytes> prepare_body(std::string_view text) {
    if (text.size() > max_frame_body) return too_large("The statement", text.size());
    BodyWriter body;
    body.write_long_string(text);
    return within_frame_limit(std::move(body), "The statement");
}

}  // namespace morvex::db::cassandra::cql
