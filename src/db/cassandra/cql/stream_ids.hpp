// StreamIds: the stream ids of one connection, each naming one request until its answer arrives.
// Invariant: an id is handed out again only after it was given back, so a late answer can never
// be taken for the answer to a newer request.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace morvex::db::cassandra::cql {

class StreamIds {
public:
    // The protocol allows the ids 0 to 32767 for requests.
    static constexpr std::int32_t count = 32768;

    // The id given back last, or the lowest never used; nullopt when every id is out.
    std::optional<std::int16_t> acquire();
    void release(std::int16_t id) { released_.push_back(id); }

private:
    std::int32_t never_used_ = 0;
    std::vector<std::int16_t> released_;
};

}  // namespace morvex::db::cassandra::cql
