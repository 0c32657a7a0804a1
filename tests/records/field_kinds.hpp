// The kind of JSON value a record member goes on the wire as, named as typescript_records.hpp names
// a TypeScript type's: text, number, boolean, value (any JSON), "list of K", "[K1, K2]" for a pair,
// "object R" for a record and "optional K". Invariant: the kinds follow write_value's choices, and
// a member type with no kind here stops the build instead of passing unchecked.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/alter_table_operation.hpp"
#include "records/data_changes.hpp"
#include "records/import_rows.hpp"
#include "records/json_read.hpp"
#include "records/json_write.hpp"
#include "records/result_rows.hpp"

namespace morvex::records {

template <class T>
constexpr bool is_vector_v = false;
template <class T>
constexpr bool is_vector_v<std::vector<T>> = true;

template <class T>
constexpr bool is_pair_v = false;
template <class A, class B>
constexpr bool is_pair_v<std::pair<A, B>> = true;

template <class T>
std::string field_kind() {
    if constexpr (is_optional_v<T>) {
        return "optional " + field_kind<typename T::value_type>();
    } else if constexpr (std::is_same_v<T, bool>) {
        return "boolean";
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, RowIndex>) {
        return "number";
    } else if constexpr (std::is_same_v<T, std::string> || (std::is_enum_v<T> && HasWireText<T>)) {
        return "text";
    } else if constexpr (std::is_same_v<T, Json>) {
        return "value";
    } else if constexpr (std::is_same_v<T, ResultRows> || std::is_same_v<T, ImportRows>) {
        return "list of list of value";
    } else if constexpr (std::is_same_v<T, AlterTableOperation>) {
        return "object AlterTableOperation";
    } else if constexpr (is_vector_v<T>) {
        return "list of " + field_kind<typename T::value_type>();
    } else if constexpr (is_pair_v<T>) {
        return "[" + field_kind<typename T::first_type>() + ", " + field_kind<typename T::second_type>() + "]";
    } else {
        static_assert(JsonRecord<T>, "a member type the record check has no kind for");
        return "object " + std::string(T::json_name);
    }
}

}  // namespace morvex::records
