/*
 * Builds a ColumnType tree from the option ids in a message body and works out which types have
 * values of one fixed size. read_option reads an id and either returns a leaf or recurses,
 * directly or through read_parameters and read_udt, for the types nested inside. A depth budget
 * travels down with the recursion and shrinks by one per level, and the first error ends the whole
 * read. The reader's position is the shared state, so parts must be read in exactly the order they
 * lie on the wire.
 */
#include "db/cassandra/cql/wire/column_type.hpp"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "db/cassandra/cql/wire/marshal_type.hpp"

namespace morvex::db::cassandra::cql {

namespace {

// Covers only ids that nothing follows on the wire. For the rest nullopt sends read_option on to
// its own switch, where an id missing from both, such as 0x000A, is refused.
std::optional<TypeKind> native_kind(std::uint16_t id) {
    switch (id) {
    case 0x0001: return TypeKind::Ascii;
    case 0x0002: return TypeKind::BigInt;
    case 0x0003: return TypeKind::Blob;
    case 0x0004: return TypeKind::Boolean;
    case 0x0005: return TypeKind::Counter;
    case 0x0006: return TypeKind::Decimal;
    case 0x0007: return TypeKind::Double;
    case 0x0008: return TypeKind::Float;
    case 0x0009: return TypeKind::Int;
    case 0x000B: return TypeKind::Timestamp;
    case 0x000C: return TypeKind::Uuid;
    case 0x000D: return TypeKind::Varchar;
    case 0x000E: return TypeKind::Varint;
    case 0x000F: return TypeKind::TimeUuid;
    case 0x0010: return TypeKind::Inet;
    case 0x0011: return TypeKind::Date;
    case 0x0012: return TypeKind::Time;
    case 0x0013: return TypeKind::SmallInt;
    case 0x0014: return TypeKind::TinyInt;
    default: return std::nullopt;
    }
}

// Protocol 4 has no ids for duration and vector: the server names their classes instead.
ColumnType custom_type(std::string class_name, int depth_budget) {
    // The remaining budget is passed on, so nesting inside the class name counts together with the
    // options around it. A name that fails to parse is not an error here: it falls through to
    // Custom with its text intact.
    auto named = parse_marshal_type(class_name, depth_budget);
    if (named && (named->kind == TypeKind::Duration || named->kind == TypeKind::Vector)) {
        return std::move(named).value();
    }
    ColumnType custom = column_type(TypeKind::Custom);
    // The move has to come after the parse, which looks into class_name through a view.
    custom.custom_class = std::move(class_name);
    return custom;
}

// Declared ahead because read_parameters and read_udt call it while it calls them.
Result<ColumnType> read_option(BodyReader &reader, int depth_budget);

// Appends the types in wire order, which for a map means key, then value. Callers pass a budget
// already lowered by one, and on an error they drop the partly filled type. The count is not used
// to reserve memory, so a large announced count costs nothing until its options are really read.
Result<void> read_parameters(BodyReader &reader, ColumnType &type, std::size_t count, int depth_budget) {
    for (std::size_t i = 0; i < count; ++i) {
        auto parameter = read_option(reader, depth_budget);
        if (!parameter) return std::move(parameter).error();
        type.parameters.push_back(std::move(parameter).value());
    }
    return {};
}

// Unlike read_parameters, this takes the budget of the type itself and lowers it for the fields.
Result<ColumnType> read_udt(BodyReader &reader, int depth_budget) {
    ColumnType type = column_type(TypeKind::Udt);
    auto keyspace = reader.read_string();
    if (!keyspace) return std::move(keyspace).error();
    auto name = reader.read_string();
    if (!name) return std::move(name).error();
    auto count = reader.read_short();
    if (!count) return std::move(count).error();
    type.udt_keyspace = std::move(keyspace).value();
    type.udt_name = std::move(name).value();
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto field = reader.read_string();
        if (!field) return std::move(field).error();
        auto field_type = read_option(reader, depth_budget - 1);
        if (!field_type) return field_type;
        // Name and type are appended together, only once both were read, so field_names[i] belongs
        // to parameters[i].
        type.field_names.push_back(std::move(field).value());
        type.parameters.push_back(std::move(field_type).value());
    }
    return type;
}

Result<ColumnType> read_option(BodyReader &reader, int depth_budget) {
    // A leaf uses up a level too: starting from 64, 63 lists around an int are accepted, since the
    // int still gets 1, while with 64 lists it gets 0 and is refused.
    if (depth_budget <= 0) return make_error("the column type is nested too deeply");
    auto id = reader.read_short();
    if (!id) return std::move(id).error();
    if (auto kind = native_kind(*id)) return column_type(*kind);
    switch (*id) {
    case 0x0000: {
        auto class_name = reader.read_string();
        if (!class_name) return std::move(class_name).error();
        return custom_type(std::move(class_name).value(), depth_budget);
    }
    case 0x0020:
    case 0x0022: {
        ColumnType type = column_type(*id == 0x0020 ? TypeKind::List : TypeKind::Set);
        if (auto read = read_parameters(reader, type, 1, depth_budget - 1); !read) return std::move(read).error();
        return type;
    }
    case 0x0021: {
        ColumnType type = column_type(TypeKind::Map);
        if (auto read = read_parameters(reader, type, 2, depth_budget - 1); !read) return std::move(read).error();
        return type;
    }
    case 0x0030: return read_udt(reader, depth_budget);
    case 0x0031: {
        auto count = reader.read_short();
        if (!count) return std::move(count).error();
        ColumnType type = column_type(TypeKind::Tuple);
        // Here the count comes from the wire, and a count of 0 gives a tuple without components.
        if (auto read = read_parameters(reader, type, *count, depth_budget - 1); !read) return std::move(read).error();
        return type;
    }
    default: return make_error(fmt::format("the column type has the unknown option id {:#06x}", *id));
    }
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    // Dividing first detects the overflow without causing it, and the test for 0 protects the
    // division. With a = 2^33 the quotient is 2^31 - 1, so b = 2^31 saturates and b = 2^31 - 1 is
    // still multiplied.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

}  // namespace

Result<ColumnType> read_column_type(BodyReader &reader) { return read_option(reader, max_type_depth); }

std::optional<std::uint64_t> fixed_value_size(const ColumnType &type) {
    // The types the server itself treats as fixed-length; tinyint, smallint, date and time are not
    // among them, so their vector elements travel with lengths.
    switch (type.kind) {
    case TypeKind::Boolean: return 1;
    case TypeKind::Int:
    case TypeKind::Float: return 4;
    case TypeKind::BigInt:
    case TypeKind::Double:
    case TypeKind::Timestamp: return 8;
    case TypeKind::Uuid:
    case TypeKind::TimeUuid: return 16;
    case TypeKind::Vector: {
        // Needs a vector with its element type in place, as the class-name parser builds it. A
        // vector of 3 floats gives 4 * 3 = 12, and a vector of 2 such vectors 24; an element of
        // varying size makes the whole vector vary.
        const auto element = fixed_value_size(type.parameters.front());
        if (!element) return std::nullopt;
        return saturating_product(*element, type.dimensions);
    }
    default: return std::nullopt;
    }
}

}  // namespace morvex::db::cassandra::cql
