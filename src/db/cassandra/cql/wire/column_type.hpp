// ColumnType: the type of a result column as the server describes it, a tree of [option]s: native
// types are leaves, collections, tuples, user-defined types and vectors carry the types inside them.
// Invariant: a tree read from the wire is at most max_type_depth levels deep, so that walking it
// (reading, decoding values) never recurses without bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/cassandra/cql/wire/body_reader.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

enum class TypeKind {
    Custom,  // a server-side class the protocol has no id for; its values stay bytes
    Ascii,
    BigInt,
    Blob,
    Boolean,
    Counter,
    Decimal,
    Double,
    Float,
    Int,
    Timestamp,
    Uuid,
    Varchar,
    Varint,
    TimeUuid,
    Inet,
    Date,
    Time,
    SmallInt,
    TinyInt,
    Duration,
    List,
    Map,
    Set,
    Udt,
    Tuple,
    Vector,
};

struct ColumnType {
    TypeKind kind = TypeKind::Blob;
    // List and Set: the element; Map: key and value; Tuple: the components; Udt: the field types;
    // Vector: the element.
    std::vector<ColumnType> parameters;
    std::string custom_class;              // Custom: the server's class name
    std::string udt_keyspace;              // Udt
    std::string udt_name;                  // Udt
    std::vector<std::string> field_names;  // Udt, one per field type in parameters
    std::uint32_t dimensions = 0;          // Vector: the number of elements of every value
};

// A type of `kind` with nothing else set: a native type, or the start of a composite one.
inline ColumnType column_type(TypeKind kind) {
    ColumnType type;
    type.kind = kind;
    return type;
}

inline constexpr int max_type_depth = 64;

// One [option] and everything nested in it. A custom option naming the duration class becomes
// Duration and one naming the vector class becomes Vector; other custom classes stay Custom.
Result<ColumnType> read_column_type(BodyReader &reader);

// The size of every value of the type when all its values have one size (vectors of such types
// included), nullopt when values vary in size. A size too large to count saturates.
std::optional<std::uint64_t> fixed_value_size(const ColumnType &type);

}  // namespace morvex::db::cassandra::cql
