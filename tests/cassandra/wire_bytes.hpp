// Protocol bytes written by hand for the suite, independently of the client's own writer: frames,
// body primitives, type options and result messages, so that the client is checked against the
// protocol rather than against itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvex::testing::cql {

using Bytes = std::vector<std::uint8_t>;

// "00 0a ff" and "000aff" alike: hexadecimal digits, spaces between them ignored.
Bytes hex(std::string_view digits);

class WireBytes {
public:
    WireBytes &u8(std::uint8_t value);
    WireBytes &u16(std::uint16_t value);
    WireBytes &i32(std::int32_t value);
    WireBytes &i64(std::int64_t value);
    WireBytes &string(std::string_view text);       // [string]
    WireBytes &long_string(std::string_view text);  // [long string]
    WireBytes &bytes(const Bytes &value);           // [bytes]
    WireBytes &null_bytes();                        // [bytes] of length -1
    WireBytes &raw(const Bytes &value);

    const Bytes &done() const { return bytes_; }
    operator Bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

// [option]s of column types.
Bytes option(std::uint16_t id);
Bytes custom_option(std::string_view class_name);
Bytes list_option(const Bytes &element);
Bytes set_option(const Bytes &element);
Bytes map_option(const Bytes &key, const Bytes &value);
Bytes tuple_option(std::initializer_list<Bytes> components);
Bytes udt_option(std::string_view keyspace, std::string_view name,
                 std::initializer_list<std::pair<std::string_view, Bytes>> fields);

// RESULT messages (kind and body).
struct Column {
    std::string name;
    Bytes type;  // an [option]
};
using Cell = std::optional<Bytes>;  // nullopt is a null cell

Bytes void_result();
Bytes set_keyspace_result(std::string_view keyspace);
// Rows with a global table spec "ks"."t"; a paging state sets the has-more-pages flag.
Bytes rows_result(const std::vector<Column> &columns, const std::vector<std::vector<Cell>> &rows,
                  const std::optional<Bytes> &paging_state = std::nullopt);
// A PREPARED result with one bind marker per column given and no result columns.
Bytes prepared_result(const Bytes &id, const std::vector<Column> &bind_markers);
// An ERROR message.
Bytes error_message(std::int32_t code, std::string_view message);

// A whole response frame (version 0x84).
Bytes response_frame(std::int16_t stream, std::uint8_t opcode, const Bytes &body, std::uint8_t flags = 0);

}  // namespace morvex::testing::cql
