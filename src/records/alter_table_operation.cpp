// Reading of the tagged alter-table operations; see alter_table_operation.hpp. A kind's fields are
// read as a plain sequence, so surplus elements (after the tag, or in an add-column's column array)
// are refused with "N elements in sequence" rather than the record text "fewer elements in array".
#include "records/alter_table_operation.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace morvex::records {
namespace {

std::string elements_in_sequence(std::size_t count) {
    return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

template <class Member>
ReadStatus read_operation_member(const Json &json, Member &out) {
    return JsonReader<Member>::read(json, out);
}

// The column of an add-column operation: the ordinary column reader, except for surplus elements.
ReadStatus read_operation_member(const Json &json, ColumnDefinition &out) {
    constexpr std::size_t field_count = std::tuple_size_v<decltype(ColumnDefinition::json_fields())>;
    if (!json.is_array() || json.size() <= field_count) return JsonReader<ColumnDefinition>::read(json, out);
    const auto &elements = json.get_ref<const Json::array_t &>();
    const Json leading = Json::array_t(elements.begin(), elements.begin() + field_count);
    if (auto status = JsonReader<ColumnDefinition>::read(leading, out); !status) return status;
    return invalid_length(json.size(), elements_in_sequence(field_count));
}

// The tag is no field of any kind, so the record reader passes it over like any unknown key.
template <class Kind>
ReadStatus read_fields_by_key(const Json &object, Kind &kind) {
    return JsonReader<Kind>::read(object, kind);
}

// One field only, so no key order has to decide between two refusals.
ReadStatus read_fields_by_key(const Json &object, AddColumn &kind) {
    const auto &entries = object.get_ref<const Json::object_t &>();
    const auto column = entries.find("column");
    if (column == entries.end()) return missing_field("column");
    return read_operation_member(column->second, kind.column);
}

// The elements after the tag, one per field in declaration order; none may be left off.
template <class Kind>
ReadStatus read_fields_by_position(const Json &array, Kind &kind) {
    constexpr auto fields = Kind::json_fields();
    constexpr std::size_t field_count = std::tuple_size_v<decltype(fields)>;
    const std::size_t given = array.size() - 1;
    std::size_t position = 0;
    ReadStatus status;
    const auto read_next = [&](const auto &field) {
        status = position < given ? read_operation_member(array[1 + position], kind.*field.member)
                                  : ReadStatus(invalid_length(given, element_count_text<Kind>()));
        ++position;
        return status.ok();
    };
    if (!std::apply([&](const auto &...each) { return (read_next(each) && ...); }, fields)) return status;
    if (given > field_count) return invalid_length(given, elements_in_sequence(field_count));
    return {};
}

template <class Kind>
ReadStatus read_kind(const Json &json, AlterTableOperation &out) {
    Kind kind{};
    auto status = json.is_object() ? read_fields_by_key(json, kind) : read_fields_by_position(json, kind);
    if (status) out = std::move(kind);
    return status;
}

struct KindReader {
    std::string_view op;
    ReadStatus (*read)(const Json &, AlterTableOperation &);
};

// Built from the variant itself, so the tags are listed in the alternatives' order.
template <std::size_t... Index>
constexpr auto make_kind_readers(std::index_sequence<Index...>) {
    return std::array<KindReader, sizeof...(Index)>{
        {{std::variant_alternative_t<Index, AlterTableOperation>::op,
          &read_kind<std::variant_alternative_t<Index, AlterTableOperation>>}...}};
}

constexpr auto kind_readers = make_kind_readers(std::make_index_sequence<std::variant_size_v<AlterTableOperation>>());

ReadStatus read_tagged(const Json &tag, const Json &operation, AlterTableOperation &out) {
    if (!tag.is_string()) return invalid_type(tag, "variant identifier");
    const auto &text = tag.get_ref<const std::string &>();
    for (const auto &kind : kind_readers) {
        if (kind.op == text) return kind.read(operation, out);
    }
    std::array<std::string_view, kind_readers.size()> tags{};
    for (std::size_t i = 0; i < kind_readers.size(); ++i) tags[i] = kind_readers[i].op;
    return unknown_variant(text, tags);
}

}  // namespace

ReadStatus JsonReader<AlterTableOperation>::read(const Json &json, AlterTableOperation &out) {
    if (json.is_object()) {
        const auto &entries = json.get_ref<const Json::object_t &>();
        const auto tag = entries.find(alter_operation_tag_key);
        if (tag == entries.end()) return missing_field(alter_operation_tag_key);
        return read_tagged(tag->second, json, out);
    }
    if (json.is_array()) {
        if (json.empty()) return missing_field(alter_operation_tag_key);
        return read_tagged(json[0], json, out);
    }
    return invalid_type(json, expected());
}

}  // namespace morvex::records
