// Writes typed values and records as compact JSON through JsonWriter: records member by member in
// declaration order, absent optionals as null, enums as their wire texts. A record that writes
// differently (members left out) provides its own `write_json` found by argument-dependent lookup.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/json_read.hpp"
#include "records/json_writer.hpp"

namespace morvex::records {

template <class T>
concept HasWireText = requires(T value) {
    wire_text(value);
};

template <class T>
void write_value(JsonWriter &writer, const T &value);

template <JsonRecord R>
void write_record_fields(JsonWriter &writer, const R &record) {
    writer.begin_object();
    std::apply([&](const auto &...each) { ((writer.key(each.key), write_value(writer, record.*each.member)), ...); },
               R::json_fields());
    writer.end_object();
}

template <class T>
void write_value(JsonWriter &writer, const T &value) {
    if constexpr (requires { write_json(writer, value); }) {
        write_json(writer, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        writer.boolean(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        writer.integer(value);
    } else if constexpr (std::is_integral_v<T>) {
        writer.unsigned_integer(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        writer.number(value);
    } else if constexpr (std::is_convertible_v<const T &, std::string_view>) {
        writer.string(value);
    } else if constexpr (std::is_same_v<T, Json>) {
        writer.value(value);
    } else if constexpr (HasWireText<T>) {
        writer.string(wire_text(value));
    } else if constexpr (is_optional_v<T>) {
        if (value) {
            write_value(writer, *value);
        } else {
            writer.null();
        }
    } else if constexpr (requires {
                             value.first;
                             value.second;
                         }) {
        writer.begin_array();
        write_value(writer, value.first);
        write_value(writer, value.second);
        writer.end_array();
    } else if constexpr (requires {
                             value.begin();
                             value.end();
                         }) {
        writer.begin_array();
        for (const auto &element : value) write_value(writer, element);
        writer.end_array();
    } else {
        static_assert(JsonRecord<T>, "no JSON form for this type");
        write_record_fields(writer, value);
    }
}

// The compact JSON text of a value: a command's answer.
template <class T>
std::string to_json_text(const T &value) {
    std::string out;
    JsonWriter writer(out);
    write_value(writer, value);
    return out;
}

}  // namespace morvex::records
