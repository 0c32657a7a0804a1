/*
 * Turns decoded CQL values and column types into one-line texts by walking them recursively. A
 * value goes through std::visit to the matching overload of DescribeValue; collections, tuples and
 * user-defined types call describe again for what they hold, until a scalar ends the descent.
 * Column types take a separate path: kind_name gives the word, and describe adds the parameters.
 * Nothing is shared between calls, so they can be made in any order.
 */
#include "cassandra/described.hpp"

#include <charconv>
#include <cstdio>

namespace morvex::testing::cql {

namespace cql = db::cassandra::cql;

namespace {

// Gives two lowercase digits per byte, high half first and in the order stored, so the bytes 0x0A,
// 0xFF become "0aff". No bytes give an empty text.
std::string hex_of(const std::vector<std::uint8_t> &bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Without a precision, to_chars writes the fewest digits that read back as the same value of that
// type. Number must therefore stay float for a float: 0.1f gives "0.1", but widened to double it
// would give "0.10000000149011612". No terminator is written, so the string is built from the
// range up to ptr.
template <class Number>
std::string shortest(Number value) {
    char text[64];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// The separator depends on the text so far, not on an index, so describe_item must not return an
// empty text: a leading empty item would get no comma after it.
template <class Items, class Describe>
std::string joined(const Items &items, Describe describe_item) {
    std::string text;
    for (const auto &item : items) {
        if (!text.empty()) text += ", ";
        text += describe_item(item);
    }
    return text;
}

// There is no catch-all overload, so an alternative of the variant that no overload accepts stops
// the build at std::visit.
struct DescribeValue {
    std::string operator()(const cql::Ascii &v) const { return "ascii " + v.text; }
    std::string operator()(const cql::Text &v) const { return "text " + v.text; }
    std::string operator()(const cql::Boolean &v) const { return v.value ? "boolean true" : "boolean false"; }
    std::string operator()(const cql::TinyInt &v) const { return "tinyint " + std::to_string(v.value); }
    std::string operator()(const cql::SmallInt &v) const { return "smallint " + std::to_string(v.value); }
    std::string operator()(const cql::Int &v) const { return "int " + std::to_string(v.value); }
    std::string operator()(const cql::BigInt &v) const { return "bigint " + std::to_string(v.value); }
    std::string operator()(const cql::Counter &v) const { return "counter " + std::to_string(v.value); }
    std::string operator()(const cql::Varint &v) const { return "varint " + hex_of(v.big_endian); }
    // Both parts are shown as stored, not as a computed number: 1.0 as "decimal 0a scale 1" and
    // 1.00 as "decimal 64 scale 2" stay distinct.
    std::string operator()(const cql::Decimal &v) const {
        return "decimal " + hex_of(v.unscaled) + " scale " + std::to_string(v.scale);
    }
    std::string operator()(const cql::Float &v) const { return "float " + shortest(v.value); }
    std::string operator()(const cql::Double &v) const { return "double " + shortest(v.value); }
    std::string operator()(const cql::Blob &v) const { return "blob " + hex_of(v.bytes); }
    std::string operator()(const cql::Date &v) const { return "date " + std::to_string(v.days); }
    std::string operator()(const cql::Time &v) const { return "time " + std::to_string(v.nanoseconds); }
    std::string operator()(const cql::Timestamp &v) const { return "timestamp " + std::to_string(v.milliseconds); }
    std::string operator()(const cql::Duration &v) const {
        return "duration " + std::to_string(v.months) + " " + std::to_string(v.days) + " " +
               std::to_string(v.nanoseconds);
    }
    std::string operator()(const cql::Inet &v) const { return "inet " + hex_of(v.address); }
    // hex_of takes a vector, so the braces copy the bytes into a temporary one.
    std::string operator()(const cql::Uuid &v) const { return "uuid " + hex_of({v.bytes.begin(), v.bytes.end()}); }
    std::string operator()(const cql::TimeUuid &v) const {
        return "timeuuid " + hex_of({v.bytes.begin(), v.bytes.end()});
    }
    std::string operator()(const cql::List &v) const {
        return "list[" + joined(v.elements, [](const auto &e) { return describe(e); }) + "]";
    }
    std::string operator()(const cql::Set &v) const {
        return "set[" + joined(v.elements, [](const auto &e) { return describe(e); }) + "]";
    }
    std::string operator()(const cql::Vector &v) const {
        return "vector[" + joined(v.elements, [](const auto &e) { return describe(e); }) + "]";
    }
    std::string operator()(const cql::Map &v) const {
        return "map{" + joined(v.entries, [](const auto &e) { return describe(e.first) + ": " + describe(e.second); }) +
               "}";
    }
    std::string operator()(const cql::Tuple &v) const {
        return "tuple(" + joined(v.components, [](const auto &c) { return describe(c); }) + ")";
    }
    std::string operator()(const cql::Udt &v) const {
        return "udt " + v.keyspace + "." + v.name + "{" +
               joined(v.fields, [](const auto &f) { return f.first + ": " + describe(f.second); }) + "}";
    }
    // A present but empty value, kept apart from the "null" of an absent one.
    std::string operator()(const cql::Empty &) const { return "empty"; }
};

// With no default in the switch, compilers that check enum switches can report a kind left out; a
// value matching no case falls through to "?".
const char *kind_name(cql::TypeKind kind) {
    using K = cql::TypeKind;
    switch (kind) {
    case K::Custom: return "custom";
    case K::Ascii: return "ascii";
    case K::BigInt: return "bigint";
    case K::Blob: return "blob";
    case K::Boolean: return "boolean";
    case K::Counter: return "counter";
    case K::Decimal: return "decimal";
    case K::Double: return "double";
    case K::Float: return "float";
    case K::Int: return "int";
    case K::Timestamp: return "timestamp";
    case K::Uuid: return "uuid";
    case K::Varchar: return "varchar";
    case K::Varint: return "varint";
    case K::TimeUuid: return "timeuuid";
    case K::Inet: return "inet";
    case K::Date: return "date";
    case K::Time: return "time";
    case K::SmallInt: return "smallint";
    case K::TinyInt: return "tinyint";
    case K::Duration: return "duration";
    case K::List: return "list";
    case K::Map: return "map";
    case K::Set: return "set";
    case K::Udt: return "udt";
    case K::Tuple: return "tuple";
    case K::Vector: return "vector";
    }
    return "?";
}

}  // namespace

std::string describe(const cql::CqlValue &value) { return std::visit(DescribeValue{}, value.kind); }

// An absent value ends here, so a null nested in a collection or field prints in place.
std::string describe(const cql::OptionalValue &value) { return value ? describe(*value) : "null"; }

// Nested types recurse through parameters: a list of int gives "list<int>", a map from int to
// varchar "map<int, varchar>".
std::string describe(const cql::ColumnType &type) {
    std::string text = kind_name(type.kind);
    switch (type.kind) {
    case cql::TypeKind::Custom: return text + "(" + type.custom_class + ")";
    case cql::TypeKind::Udt: {
        text += " " + type.udt_keyspace + "." + type.udt_name + "{";
        for (std::size_t i = 0; i < type.parameters.size(); ++i) {
            if (i > 0) text += ", ";
            // Names and types are paired by index; at() throws if there are fewer names than
            // parameters.
            text += type.field_names.at(i) + ": " + describe(type.parameters[i]);
        }
        return text + "}";
    }
    // The dimension is a number outside parameters, so the general case would lose it: three
    // floats give "vector<float, 3>". A vector without an element type throws at at(0).
    case cql::TypeKind::Vector:
        return text + "<" + describe(type.parameters.at(0)) + ", " + std::to_string(type.dimensions) + ">";
    // Scalars have no parameters and print as the bare word, as would a tuple type with no
    // components.
    default:
        if (type.parameters.empty()) return text;
        return text + "<" + joined(type.parameters, [](const auto &p) { return describe(p); }) + ">";
    }
}

}  // namespace morvex::testing::cql
