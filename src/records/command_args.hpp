// Reading one named argument of a command call. Every refusal is answered as
// "invalid args `<key>` for command `<command>`: <detail>"; reading never changes the payload.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "records/json_read.hpp"

namespace morvex::records {

// A call's payload: the parsed JSON arguments, or the raw bytes of a binary body.
struct CommandPayload {
    std::variant<Json, std::vector<std::uint8_t>> body;

    const Json *arguments() const { return std::get_if<Json>(&body); }
    bool is_bytes() const { return body.index() == 1; }
};

Error argument_error(std::string_view command, std::string_view key, const Error &detail);

// Finds `key` in the arguments object: nullptr when the payload has no such key (or no object);
// an error when the payload is raw bytes.
Result<const Json *> find_argument(std::string_view command, std::string_view key, const CommandPayload &payload);

template <class T>
Result<T> from_command(std::string_view command, std::string_view key, const CommandPayload &payload) {
    auto found = find_argument(command, key, payload);
    if (!found) return argument_error(command, key, found.error());
    if (*found == nullptr) {
        if constexpr (is_optional_v<T>) {
            return T{};
        } else {
            return argument_error(command, key, make_error(fmt::format("command {} missing required key {}", command, key)));
        }
    }
    auto value = decode<T>(**found);
    if (!value) return argument_error(command, key, value.error());
    return value;
}

// The whole payload as file bytes (for commands that receive a file): raw bytes as they are, a JSON
// array of byte values, or such an array under the key "bytes" (an absent key reads as null).
Result<std::vector<std::uint8_t>> bytes_from_payload(const CommandPayload &payload);

}  // namespace morvex::records
