/*
 * Parses the server's textual class names into ColumnType trees by recursive descent. parse_type
 * reads one name and hands over to the method for that class, which consumes the parentheses and
 * calls parse_type again for the types inside. The methods share one cursor into the text that
 * only moves forward, so each must leave it just past what it has read. Refusals come back as
 * errors that name the position, and unfamiliar classes are kept as text instead of being refused.
 */
#include "db/cassandra/cql/wire/marshal_type.hpp"

#include <charconv>
#include <utility>

#include <fmt/format.h>

namespace morvex::db::cassandra::cql {

namespace {

constexpr std::string_view marshal_package = "org.apache.cassandra.db.marshal.";

// The dot is included so that a package-qualified class is read as one name. Parentheses, commas,
// colons and spaces are not, and so end a name.
bool name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '+' || c == '&' || c == '$';
}

std::optional<TypeKind> leaf_kind(std::string_view name) {
    struct Leaf {
        std::string_view name;
        TypeKind kind;
    };
    // Names are compared without their package. DateType is a timestamp like TimestampType; the
    // calendar date is SimpleDateType.
    static constexpr Leaf leaves[] = {
        {"AsciiType", TypeKind::Ascii},
        {"LongType", TypeKind::BigInt},
        {"BytesType", TypeKind::Blob},
        {"BooleanType", TypeKind::Boolean},
        {"CounterColumnType", TypeKind::Counter},
        {"DecimalType", TypeKind::Decimal},
        {"DoubleType", TypeKind::Double},
        {"FloatType", TypeKind::Float},
        {"Int32Type", TypeKind::Int},
        {"TimestampType", TypeKind::Timestamp},
        {"DateType", TypeKind::Timestamp},
        {"UUIDType", TypeKind::Uuid},
        {"UTF8Type", TypeKind::Varchar},
        {"IntegerType", TypeKind::Varint},
        {"TimeUUIDType", TypeKind::TimeUuid},
        {"InetAddressType", TypeKind::Inet},
        {"SimpleDateType", TypeKind::Date},
        {"TimeType", TypeKind::Time},
        {"ShortType", TypeKind::SmallInt},
        {"ByteType", TypeKind::TinyInt},
        {"DurationType", TypeKind::Duration},
    };
    for (const Leaf &leaf : leaves)
        if (leaf.name == name) return leaf.kind;
    return std::nullopt;
}

// Two digits make one byte, so "6964" becomes "id". An odd number of digits or a character that is
// not a digit gives nullopt; an empty text gives an empty string.
std::optional<std::string> decode_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string text;
    text.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned byte = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
        // The end is compared as well because from_chars stops quietly at the first character it
        // cannot use: "4g" would otherwise pass as 4.
        if (error != std::errc{} || end != hex.data() + i + 2) return std::nullopt;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

// Holds only a view, so the text must outlive the parser; the trees it returns own their strings.
// One object serves one parse, since the cursor is not reset.
class MarshalParser {
public:
    explicit MarshalParser(std::string_view text) : text_(text) {}

    Result<ColumnType> whole(int depth_budget) {
        auto type = parse_type(depth_budget);
        if (!type) return type;
        skip_spaces();
        // Without this check a complete type followed by leftovers, such as "Int32Type)", would be
        // accepted.
        if (at_ < text_.size()) return refuse("text after the type");
        return type;
    }

private:
    Error refuse(std::string_view what) const {
        // The position is counted from 1 and is where the cursor stands now, which can lie after
        // the part that was refused.
        return make_error(fmt::format("the type class '{}' cannot be read: {} at character {}", text_, what, at_ + 1));
    }

    void skip_spaces() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }

    // Skips blanks first, and on a mismatch leaves the wanted character's place untouched, so
    // callers can use it to test for an optional ',' or '('.
    bool take(char c) {
        skip_spaces();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // Returns an empty view when no name character follows; callers have to treat that as the
    // error. The view looks into text_ and copies nothing.
    std::string_view name() {
        skip_spaces();
        const std::size_t start = at_;
        while (at_ < text_.size() && name_character(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    Result<ColumnType> parse_type(int depth_budget) {
        // Each nested call passes one less, which bounds the recursion however the text is built.
        if (depth_budget <= 0) return refuse("types nested too deeply");
        skip_spaces();
        const std::size_t start = at_;
        std::string_view class_name = name();
        if (class_name.empty()) return refuse("a type name expected");
        // A bare name counts as the server's own class, and so does one with the marshal package
        // in front. Any other dotted name goes to unknown, so a foreign class that merely ends in
        // ListType is not taken for a list.
        const bool ours = class_name.starts_with(marshal_package) || class_name.find('.') == std::string_view::npos;
        const std::string_view short_name = class_name.starts_with(marshal_package)
                                                ? class_name.substr(marshal_package.size())
                                                : class_name;
        if (!ours) return unknown(start, depth_budget);
        // A leaf returns without looking for parentheses; if some follow, the caller finds an
        // unexpected character and refuses the text.
        if (auto kind = leaf_kind(short_name)) return column_type(*kind);
        if (short_name == "FrozenType" || short_name == "ReversedType") return wrapped(depth_budget);
        if (short_name == "ListType") return collection(TypeKind::List, 1, depth_budget);
        if (short_name == "SetType") return collection(TypeKind::Set, 1, depth_budget);
        if (short_name == "MapType") return collection(TypeKind::Map, 2, depth_budget);
        if (short_name == "TupleType") return tuple(depth_budget);
        if (short_name == "UserType") return user_type(depth_budget);
        if (short_name == "VectorType") return vector(depth_budget);
        // An unfamiliar class from the server's own package ends up here too. Passing start keeps
        // the package in the stored text.
        return unknown(start, depth_budget);
    }

    // A class of its own: kept whole, parameters and all, as the text of a Custom type.
    Result<ColumnType> unknown(std::size_t start, int depth_budget) {
        if (take('(')) {
            // Only the parentheses are counted, since the parameters of such a class need not be
            // types. For "(a(b))" the count runs 1, 2, 1, 0, and the loop stops just past the last
            // one.
            int open = 1;
            while (at_ < text_.size() && open > 0) {
                // The count grows only on a '(' thanks to the short circuit. The budget caps it
                // although nothing recurses here, so deep nesting is refused in this branch as
                // well.
                if (text_[at_] == '(' && ++open > depth_budget) return refuse("types nested too deeply");
                if (text_[at_] == ')') --open;
                ++at_;
            }
            if (open > 0) return refuse("an unclosed parenthesis");
        }
        ColumnType custom = column_type(TypeKind::Custom);
        custom.custom_class = std::string(text_.substr(start, at_ - start));
        return custom;
    }

    Result<ColumnType> wrapped(int depth_budget) {
        if (!take('(')) return refuse("'(' expected");
        // The wrapper uses up a level of the budget even though it adds none to the tree, because
        // it does cost a recursive call.
        auto inner = parse_type(depth_budget - 1);
        if (!inner) return inner;
        if (!take(')')) return refuse("')' expected");
        return inner;
    }

    // The arity is exact: "MapType(UTF8Type,Int32Type)" yields two parameters, key first, while a
    // third one meets the check for ')' and is refused.
    Result<ColumnType> collection(TypeKind kind, int arity, int depth_budget) {
        if (!take('(')) return refuse("'(' expected");
        ColumnType type = column_type(kind);
        for (int i = 0; i < arity; ++i) {
            if (i > 0 && !take(',')) return refuse("',' expected");
            auto parameter = parse_type(depth_budget - 1);
            if (!parameter) return parameter;
            type.parameters.push_back(std::move(parameter).value());
        }
        if (!take(')')) return refuse("')' expected");
        return type;
    }

    Result<ColumnType> tuple(int depth_budget) {
        if (!take('(')) return refuse("'(' expected");
        ColumnType type = column_type(TypeKind::Tuple);
        // The body runs before any comma is looked for, so a tuple needs at least one component
        // here: "TupleType()" fails in parse_type for want of a name.
        do {
            auto component = parse_type(depth_budget - 1);
            if (!component) return component;
            type.parameters.push_back(std::move(component).value());
        } while (take(','));
        if (!take(')')) return refuse("')' expected");
        return type;
    }

    // UserType(keyspace,hex name,hex field:type,...): the names travel as hexadecimal UTF-8.
    Result<ColumnType> user_type(int depth_budget) {
        if (!take('(')) return refuse("'(' expected");
        ColumnType type = column_type(TypeKind::Udt);
        // The keyspace is plain text, unlike the names after it, which are decoded from
        // hexadecimal.
        type.udt_keyspace = std::string(name());
        if (type.udt_keyspace.empty() || !take(',')) return refuse("a keyspace and ',' expected");
        auto udt_name = decode_hex(name());
        if (!udt_name) return refuse("a hexadecimal type name expected");
        type.udt_name = std::move(*udt_name);
        // No comma after the type name means a type without fields. For "ks,74,6964:Int32Type" the
        // type is "t" and its one field is "id", an int.
        while (take(',')) {
            auto field = decode_hex(name());
            if (!field || !take(':')) return refuse("a hexadecimal field name and ':' expected");
            auto field_type = parse_type(depth_budget - 1);
            if (!field_type) return field_type;
            // Both lists grow together after the field's type has parsed, which keeps names and
            // types at matching indexes.
            type.field_names.push_back(std::move(*field));
            type.parameters.push_back(std::move(field_type).value());
        }
        if (!take(')')) return refuse("')' expected");
        return type;
    }

    Result<ColumnType> vector(int depth_budget) {
        if (!take('(')) return refuse("'(' expected");
        auto element = parse_type(depth_budget - 1);
        if (!element) return element;
        if (!take(',')) return refuse("',' expected");
        // name() serves as the number scanner and also lets through letters, dots and signs, so
        // the test below must see that from_chars used every character: "3.5" stops at the dot and
        // is refused.
        const std::string_view digits = name();
        std::uint32_t dimensions = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), dimensions);
        // Accepts 1 to 2^31 - 1. Zero parses well but is refused on its own account, and a number
        // too large for 32 bits shows up in error.
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || dimensions == 0 ||
            dimensions > static_cast<std::uint32_t>(INT32_MAX)) {
            return refuse("a positive number of dimensions expected");
        }
        if (!take(')')) return refuse("')' expected");
        ColumnType type = column_type(TypeKind::Vector);
        type.dimensions = dimensions;
        type.parameters.push_back(std::move(element).value());
        return type;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

// Parses with a fresh parser and requires the text to hold exactly one type. A caller already
// inside a nested type passes its remaining budget, not the default.
Result<ColumnType> parse_marshal_type(std::string_view text, int depth_budget) {
    return MarshalParser(text).whole(depth_budget);
}

}  // namespace morvex::db::cassandra::cql
