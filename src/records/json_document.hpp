// A record as an nlohmann document value, the form the JSON stores hold and write: one entry per
// field, values in the same forms as the answer writer (enums as their main texts, absent optionals
// as null). Invariant: reading the document back with decode<R> gives the same record.
#pragma once

#include <string>
#include <tuple>

#include "records/json_write.hpp"

namespace morvex::records {

template <class T>
Json to_document_value(const T &value) {
    if constexpr (HasWireText<T>) {
        return std::string(wire_text(value));
    } else if constexpr (is_optional_v<T>) {
        return value ? to_document_value(*value) : Json();
    } else {
        return Json(value);
    }
}

// The document's own map orders the keys by bytes; declaration order is the answer writer's concern.
template <JsonRecord R>
Json to_document(const R &record) {
    Json document = Json::object();
    std::apply(
        [&](const auto &...each) { ((document[std::string(each.key)] = to_document_value(record.*each.member)), ...); },
        R::json_fields());
    return document;
}

}  // namespace morvex::records
