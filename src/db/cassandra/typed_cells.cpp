/*
 * Checks the column types of a result against an expected list and turns single decoded cells into
 * plain C++ values. The check looks at the declared types once for the whole result, while the
 * cell readers look at the kind each value really holds, so a reader is also sound without the
 * check. Nothing here throws for a mismatch or keeps state: a null or another kind gives an empty
 * optional.
 */
#include "db/cassandra/typed_cells.hpp"

#include <algorithm>

namespace morvex::db::cassandra {
namespace {

using cql::TypeKind;

bool is_text(const cql::ColumnType &type) { return type.kind == TypeKind::Varchar || type.kind == TypeKind::Ascii; }

// Collections are matched by their parameters too: list<ascii> is a TextList, but set<text> and
// list<int> are not.
bool is_of(const cql::ColumnType &type, CellType expected) {
    switch (expected) {
    case CellType::Text: return is_text(type);
    case CellType::Boolean: return type.kind == TypeKind::Boolean;
    case CellType::Int: return type.kind == TypeKind::Int;
    case CellType::BigInt: return type.kind == TypeKind::BigInt;
    case CellType::TextList:
        return type.kind == TypeKind::List && type.parameters.size() == 1 && is_text(type.parameters[0]);
    case CellType::TextMap:
        return type.kind == TypeKind::Map && type.parameters.size() == 2 && is_text(type.parameters[0]) &&
               is_text(type.parameters[1]);
    }
    return false;
}

std::optional<std::string> text_of(const cql::CqlValue &value) {
    // Varchar and ascii values are separate alternatives of the variant, so both must be tried to
    // agree with is_text.
    if (const auto *text = std::get_if<cql::Text>(&value.kind)) return text->text;
    if (const auto *ascii = std::get_if<cql::Ascii>(&value.kind)) return ascii->text;
    return std::nullopt;
}

}  // namespace

bool has_cell_types(const cql::Rows &rows, std::initializer_list<CellType> types) {
    const auto &columns = rows.columns();
    // The sizes are compared first because std::equal gets no end for the second range and would
    // read past a shorter list.
    return columns.size() == types.size() &&
           std::equal(columns.begin(), columns.end(), types.begin(),
                      [](const cql::ColumnSpec &column, CellType expected) { return is_of(column.type, expected); });
}

std::optional<std::string> text_cell(const cql::OptionalValue &cell) {
    if (!cell) return std::nullopt;
    return text_of(*cell);
}

std::optional<bool> boolean_cell(const cql::OptionalValue &cell) {
    if (!cell) return std::nullopt;
    if (const auto *boolean = std::get_if<cql::Boolean>(&cell->kind)) return boolean->value;
    return std::nullopt;
}

// No widening or narrowing: a bigint cell gives nothing here, even when its value would fit.
std::optional<std::int32_t> int_cell(const cql::OptionalValue &cell) {
    if (!cell) return std::nullopt;
    if (const auto *number = std::get_if<cql::Int>(&cell->kind)) return number->value;
    return std::nullopt;
}

std::optional<std::int64_t> bigint_cell(const cql::OptionalValue &cell) {
    if (!cell) return std::nullopt;
    if (const auto *number = std::get_if<cql::BigInt>(&cell->kind)) return number->value;
    return std::nullopt;
}

std::optional<std::vector<std::string>> text_list_cell(const cql::OptionalValue &cell) {
    if (!cell) return std::nullopt;
    const auto *list = std::get_if<cql::List>(&cell->kind);
    if (list == nullptr) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(list->elements.size());
    for (const auto &element : list->elements) {
        auto text = text_of(element);
        // One element that is not text drops the whole list rather than leaving a gap, which would
        // shift later elements against a parallel list such as the field types in udt_of_row.
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
    }
    return texts;
}

// A vector of pairs keeps repeated keys as well as the order; one key or value that is not text
// drops the whole map.
std::optional<std::vector<std::pair<std::string, std::string>>> text_map_cell(const cql::OptionalValue &cell) {
    if (!cell) return std::nullopt;
    const auto *map = std::get_if<cql::Map>(&cell->kind);
    if (map == nullptr) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(map->entries.size());
    for (const auto &[key, value] : map->entries) {
        auto key_text = text_of(key);
        auto value_text = text_of(value);
        if (!key_text || !value_text) return std::nullopt;
        entries.emplace_back(std::move(*key_text), std::move(*value_text));
    }
    return entries;
}

}  // namespace morvex::db::cassandra
