// Strict readers from parsed JSON values into typed fields and records. A record is read from an
// object by key (keys visited in the document's byte order, unknown keys skipped unexamined) or from
// an array by position; the first refusal ends the read and nothing is half-read. Never use
// nlohmann's get<> for reading: it converts and wraps silently where these readers must refuse.
#pragma once

#include <array>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "records/read_error.hpp"

namespace morvex::records {

using ReadStatus = Result<void>;

// A column name with its cell value: the two-element arrays of key columns and inserted rows.
using ColumnValue = std::pair<std::string, Json>;

template <class T>
struct JsonReader;  // static ReadStatus read(const Json&, T& out); plus what its refusals expect

// ---- enumerations -------------------------------------------------------------------------------

template <class E>
struct EnumText {
    std::string_view text;
    E value;
};

// Specialise with `static constexpr std::array<EnumText<E>, N> accepted` in the order that the
// unknown-variant text lists them (aliases included).
template <class E>
struct EnumTexts;

template <class E>
concept ReadableEnum = std::is_enum_v<E> && requires {
    EnumTexts<E>::accepted;
};

template <ReadableEnum E>
std::optional<E> enum_from_text(std::string_view text) {
    for (const auto &entry : EnumTexts<E>::accepted) {
        if (entry.text == text) return entry.value;
    }
    return std::nullopt;
}

template <ReadableEnum E>
ReadStatus read_enum_text(std::string_view text, E &out) {
    if (auto value = enum_from_text<E>(text)) {
        out = *value;
        return {};
    }
    constexpr auto &accepted = EnumTexts<E>::accepted;
    std::array<std::string_view, accepted.size()> texts{};
    for (std::size_t i = 0; i < accepted.size(); ++i) texts[i] = accepted[i].text;
    return unknown_variant(text, texts);
}

template <ReadableEnum E>
struct JsonReader<E> {
    static std::string expected() { return "string or map"; }
    static ReadStatus read(const Json &json, E &out) {
        if (json.is_string()) return read_enum_text(json.get_ref<const std::string &>(), out);
        if (json.is_object()) {
            if (json.size() != 1) return invalid_value("map", "map with a single key");
            // The member's key names the variant and is judged before the value it carries.
            const auto entry = json.items().begin();
            E value{};
            if (auto status = read_enum_text(entry.key(), value); !status) return status;
            if (!entry.value().is_null()) return invalid_type(entry.value(), "unit");
            out = value;
            return {};
        }
        return invalid_type(json, expected());
    }
};

// ---- scalar kinds -------------------------------------------------------------------------------

template <>
struct JsonReader<std::string> {
    static std::string expected() { return "a string"; }
    static ReadStatus read(const Json &json, std::string &out) {
        if (!json.is_string()) return invalid_type(json, expected());
        out = json.get_ref<const std::string &>();
        return {};
    }
};

template <>
struct JsonReader<bool> {
    static std::string expected() { return "a boolean"; }
    static ReadStatus read(const Json &json, bool &out) {
        if (!json.is_boolean()) return invalid_type(json, expected());
        out = json.get<bool>();
        return {};
    }
};

template <class I>
constexpr std::string_view integer_kind_name() {
    constexpr bool is_signed = std::is_signed_v<I>;
    switch (sizeof(I)) {
    case 1: return is_signed ? "i8" : "u8";
    case 2: return is_signed ? "i16" : "u16";
    case 4: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
    }
}

template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct JsonReader<I> {
    static std::string expected() { return std::string(integer_kind_name<I>()); }
    static ReadStatus read(const Json &json, I &out) {
        if (json.is_number_unsigned()) {
            const auto value = json.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
                return invalid_value(fmt::format("integer `{}`", value), expected());
            }
            out = static_cast<I>(value);
            return {};
        }
        if (json.is_number_integer()) {
            const auto value = json.get<std::int64_t>();
            if (!std::in_range<I>(value)) return invalid_value(fmt::format("integer `{}`", value), expected());
            out = static_cast<I>(value);
            return {};
        }
        return invalid_type(json, expected());
    }
};

// Any JSON value, null included, kept as it is.
template <>
struct JsonReader<Json> {
    static std::string expected() { return "any value"; }
    static ReadStatus read(const Json &json, Json &out) {
        out = json;
        return {};
    }
};

template <class T>
struct JsonReader<std::optional<T>> {
    static std::string expected() { return JsonReader<T>::expected(); }
    static ReadStatus read(const Json &json, std::optional<T> &out) {
        if (json.is_null()) {
            out.reset();
            return {};
        }
        T value{};
        if (auto status = JsonReader<T>::read(json, value); !status) return status;
        out = std::move(value);
        return {};
    }
};

template <class T>
struct JsonReader<std::vector<T>> {
    static std::string expected() { return "a sequence"; }
    static ReadStatus read(const Json &json, std::vector<T> &out) {
        if (!json.is_array()) return invalid_type(json, expected());
        std::vector<T> values;
        values.reserve(json.size());
        for (const auto &element : json) {
            if (auto status = JsonReader<T>::read(element, values.emplace_back()); !status) return status;
        }
        out = std::move(values);
        return {};
    }
};

template <>
struct JsonReader<ColumnValue> {
    static std::string expected() { return "a tuple of size 2"; }
    static ReadStatus read(const Json &json, ColumnValue &out) {
        if (!json.is_array()) return invalid_type(json, expected());
        if (json.empty()) return invalid_length(0, expected());
        // A lone element is judged as the column name before the pair is found one short.
        if (auto status = JsonReader<std::string>::read(json[0], out.first); !status) return status;
        if (json.size() < 2) return invalid_length(json.size(), expected());
        out.second = json[1];
        if (json.size() > 2) return invalid_length(json.size(), "fewer elements in array");
        return {};
    }
};

// ---- records ------------------------------------------------------------------------------------

// One field of a record: its wire key, where it lives, and how absence is settled. A field whose
// type is std::optional may be absent from the object form (giving none); only a field with a
// default may also be left off the end of the array form.
template <class Record, class Member>
struct Field {
    using record_type = Record;
    using member_type = Member;
    std::string_view key;
    Member Record::*member;
    Member (*make_default)() = nullptr;
    // A secret's refusal names the kind of value met but never echoes the value itself.
    bool secret = false;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
    return {key, member, nullptr};
}

template <class Record, class Member>
constexpr Field<Record, Member> defaulted(std::string_view key, Member Record::*member,
                                          std::type_identity_t<Member> (*make_default)()) {
    return {key, member, make_default};
}

template <class Record, class Member>
constexpr Field<Record, Member> secret_field(std::string_view key, Member Record::*member) {
    return {key, member, nullptr, true};
}

template <class Record, class Member>
constexpr Field<Record, Member> secret_defaulted(std::string_view key, Member Record::*member,
                                                 std::type_identity_t<Member> (*make_default)()) {
    return {key, member, make_default, true};
}

template <class T>
constexpr bool is_optional_v = false;
template <class T>
constexpr bool is_optional_v<std::optional<T>> = true;

// A record type declares `static constexpr std::string_view json_name` and
// `static constexpr auto json_fields()` returning a tuple of Field.
template <class T>
concept JsonRecord = requires {
    { T::json_name } -> std::convertible_to<std::string_view>;
    T::json_fields();
};

template <JsonRecord R>
std::string struct_text() {
    return fmt::format("struct {}", R::json_name);
}

template <JsonRecord R>
std::string element_count_text() {
    constexpr auto count = std::tuple_size_v<decltype(R::json_fields())>;
    return fmt::format("struct {} with {} element{}", R::json_name, count, count == 1 ? "" : "s");
}

namespace detail {

template <class F>
ReadStatus read_field(const F &field, const Json &json, typename F::record_type &record) {
    using Reader = JsonReader<typename F::member_type>;
    auto status = Reader::read(json, record.*field.member);
    if (!status && field.secret) return invalid_type_of_kind(json, Reader::expected());
    return status;
}

// Settles a field the input did not give; false when the field must be given.
template <class F>
bool settle_absent(const F &field, typename F::record_type &record, bool object_form) {
    if (field.make_default != nullptr) {
        record.*field.member = field.make_default();
        return true;
    }
    if constexpr (is_optional_v<typename F::member_type>) {
        if (object_form) {
            (record.*field.member).reset();
            return true;
        }
    }
    return false;
}

// Calls fn(index, field) for each field in declaration order until fn returns false.
template <class Tuple, class Fn>
bool for_each_field(const Tuple &fields, Fn &&fn) {
    return std::apply(
        [&](const auto &...each) {
            std::size_t index = 0;
            return (fn(index++, each) && ...);
        },
        fields);
}

template <JsonRecord R>
ReadStatus read_object(const Json &json, R &out) {
    constexpr auto fields = R::json_fields();
    std::bitset<std::tuple_size_v<decltype(fields)>> seen;
    R record{};
    for (const auto &entry : json.get_ref<const Json::object_t &>()) {
        // Plain references, not structured bindings: clang before 16 cannot capture those in a lambda.
        const std::string &key = entry.first;
        const Json &value = entry.second;
        ReadStatus status;
        for_each_field(fields, [&](std::size_t index, const auto &each) {
            if (each.key != key) return true;
            seen.set(index);
            status = read_field(each, value, record);
            return false;
        });
        if (!status) return status;
    }
    std::string_view missing;
    for_each_field(fields, [&](std::size_t index, const auto &each) {
        if (seen[index] || settle_absent(each, record, true)) return true;
        missing = each.key;
        return false;
    });
    if (!missing.empty()) return missing_field(missing);
    out = std::move(record);
    return {};
}

template <JsonRecord R>
ReadStatus read_array(const Json &json, R &out) {
    constexpr auto fields = R::json_fields();
    R record{};
    ReadStatus status;
    for_each_field(fields, [&](std::size_t index, const auto &each) {
        if (index < json.size()) {
            status = read_field(each, json[index], record);
        } else if (!settle_absent(each, record, false)) {
            status = invalid_length(index, element_count_text<R>());
        }
        return status.ok();
    });
    if (!status) return status;
    if (json.size() > std::tuple_size_v<decltype(fields)>) {
        return invalid_length(json.size(), "fewer elements in array");
    }
    out = std::move(record);
    return {};
}

}  // namespace detail

template <JsonRecord R>
struct JsonReader<R> {
    static std::string expected() { return struct_text<R>(); }
    static ReadStatus read(const Json &json, R &out) {
        if (json.is_object()) return detail::read_object(json, out);
        if (json.is_array()) return detail::read_array(json, out);
        return invalid_type(json, expected());
    }
};

// Reads one value of any readable type: the decoder behind command arguments and store entries.
template <class T>
Result<T> decode(const Json &json) {
    T value{};
    if (auto status = JsonReader<T>::read(json, value); !status) return std::move(status).error();
    return value;
}

}  // namespace morvex::records
