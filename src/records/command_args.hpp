// Reading one named argument of a command call. Every refusal is answered as
// "invalid args `<key>` for command `<command>`: <detail>"; reading never changes the payload.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "records/import_rows.hpp"
#include "records/json_read.hpp"

namespace morvex::records {

// Rows that the bridge kept as text outside the arguments (import_rows.hpp): `rows` of the record
// under `argument`, which the arguments hold as an empty array.
struct DeferredRows {
    std::string argument;
    ImportRows rows;
};

// A call's payload: the parsed JSON arguments, or the raw bytes of a binary body.
struct CommandPayload {
    CommandPayload() = default;
    CommandPayload(Json arguments) : body(std::move(arguments)) {}
    CommandPayload(std::vector<std::uint8_t> bytes) : body(std::move(bytes)) {}
    CommandPayload(Json arguments, DeferredRows rows) : body(std::move(arguments)), deferred_rows(std::move(rows)) {}

    std::variant<Json, std::vector<std::uint8_t>> body;
    std::optional<DeferredRows> deferred_rows;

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
            return argument_error(command, key,
                                  make_error(fmt::format("command {} missing required key {}", command, key)));
        }
    }
    auto value = decode<T>(**found);
    if (!value) return argument_error(command, key, value.error());
    if constexpr (requires(T & record) {
                      { record.rows } -> std::same_as<ImportRows &>;
                  }) {
        if (payload.deferred_rows && payload.deferred_rows->argument == key) value->rows = payload.deferred_rows->rows;
    }
    return value;
}

// The whole payload as file bytes (for commands that receive a file): raw bytes as they are, a JSON
// array of byte values, or such an array under the key "bytes" (an absent key reads as null).
Result<std::vector<std::uint8_t>> bytes_from_payload(const CommandPayload &payload);

}  // namespace morvex::records
