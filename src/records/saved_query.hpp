// A saved SQL text: read from the save command and from "saved_queries.json", written back in
// answers and to the store. The optional connection and database have no default, so the array
// form must still carry them (as null); the two times are milliseconds since the epoch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "records/json_read.hpp"

namespace morvex::records {

struct SavedQuery {
    std::string id;
    std::string name;
    std::string sql;
    std::optional<std::string> connection_id;
    std::optional<std::string> database;
    std::uint64_t created_at = 0;
    std::uint64_t updated_at = 0;

    friend bool operator==(const SavedQuery &, const SavedQuery &) = default;

    static constexpr std::string_view json_name = "SavedQuery";
    static constexpr auto json_fields() {
        return std::tuple{field("id", &SavedQuery::id),
                          field("name", &SavedQuery::name),
                          field("sql", &SavedQuery::sql),
                          field("connection_id", &SavedQuery::connection_id),
                          field("database", &SavedQuery::database),
                          field("created_at", &SavedQuery::created_at),
                          field("updated_at", &SavedQuery::updated_at)};
    }
};

// The store's document value of a saved query.
Json serialize(const SavedQuery &query);

}  // namespace morvex::records
