// Finding values in JSON text without parsing it into documents: where a value ends, and where an
// object's member of a given name lies. Only structure is followed (strings, brackets); the text is
// not validated, so a caller parses what it found, and treats none as "not found here".
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace morvex::records {

// A value's place in a text: its first byte and the byte after its last.
struct JsonSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::size_t skip_json_whitespace(std::string_view text, std::size_t at);

// The code unit of the escape \uXXXX at `at` (any case of hex digits); none when there is none.
std::optional<unsigned> json_unicode_escape(std::string_view text, std::size_t at);

// The end of the value that begins at `at`; none when the text ends first.
std::optional<std::size_t> json_value_end(std::string_view text, std::size_t at);

// The value of the object's last member named `key` (the last, as a parser keeps it): the object
// begins at `at`; none when there is no such member, the text is no object there, or a member's
// name holds an escape (it could name `key` too).
std::optional<JsonSpan> json_member(std::string_view text, std::size_t at, std::string_view key);

}  // namespace morvex::records
