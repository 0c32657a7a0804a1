// CassandraDriver's operations whose Cassandra bodies are not part of the program yet: each refuses
// at once with one sentence naming what is missing, and sends nothing.
#include <fmt/format.h>

#include "db/cassandra/driver.hpp"

namespace morvex::db::cassandra {
namespace {

template <class T>
Task<T> not_available_yet(std::string_view operation) {
    co_return make_error(fmt::format("{} is not available for Cassandra connections yet", operation));
}

}  // namespace

Task<void> CassandraDriver::apply_changes(const records::DataChanges &) {
    return not_available_yet<void>("Saving changes");
}

}  // namespace morvex::db::cassandra
