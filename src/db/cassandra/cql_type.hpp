// A column's CQL type as the schema tables spell it, read into a tree (`parse_cql_type`), and the
// user-defined types of a keyspace. The change sets pick each value's literal by this tree.
// Invariant: every text has a reading; what is not a native type or a known container is taken
// for a user-defined type's name, so reading a type never fails.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvex::db::cassandra {

struct CqlType {
    enum class Kind { scalar, list, set, map, tuple, user_defined };

    Kind kind = Kind::scalar;
    // scalar: the type text in ASCII lower case; user_defined: the type's name, case kept.
    std::string name;
    // list and set: the element; map: the key and the value; tuple: the components in order.
    std::vector<CqlType> parts;

    static CqlType scalar(std::string name) { return {Kind::scalar, std::move(name), {}}; }
    static CqlType user_defined(std::string name) { return {Kind::user_defined, std::move(name), {}}; }
    static CqlType list(CqlType element) { return {Kind::list, {}, {std::move(element)}}; }
    static CqlType set(CqlType element) { return {Kind::set, {}, {std::move(element)}}; }
    static CqlType map(CqlType key, CqlType value) { return {Kind::map, {}, {std::move(key), std::move(value)}}; }
    static CqlType tuple(std::vector<CqlType> items) { return {Kind::tuple, {}, std::move(items)}; }

    friend bool operator==(const CqlType &, const CqlType &) = default;
};

// A user-defined type's fields in declaration order.
using UdtFields = std::vector<std::pair<std::string, CqlType>>;
// Type name -> its fields; names compare byte for byte.
using UdtDefinitions = std::map<std::string, UdtFields, std::less<>>;

// frozen<...> leaves no trace; vector<T, n> reads as list<T>.
CqlType parse_cql_type(std::string_view type_text);
// The type written back for messages: list<...>, set<...>, map<..., ...>, tuple<..., ...>.
std::string cql_type_text(const CqlType &type);
bool cql_type_has_user_type(const CqlType &type);

}  // namespace morvex::db::cassandra
