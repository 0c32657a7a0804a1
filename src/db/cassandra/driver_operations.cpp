// CassandraDriver's operations whose Cassandra bodies are not part of the program yet: each refuses
// at once with one sentence naming what is missing, and sends nothing.
#include <fmt/format.h>

#include "db/cassandra/driver.hpp"

namespace morvex::db::cassandra {
namespace {

// T appears only in the return type, so it can't be deduced and each caller has to name it,
// matching the result type of its own Task. The view is copied into the coroutine but its
// characters are not, so pass text that outlives the task, as the string literals below do.
template <class T>
Task<T> not_available_yet(std::string_view operation) {
    // The refusal travels as the task's error result, not as an exception, so callers handle it
    // like a failed request. "Importing data" gives "Importing data is not available for Cassandra
    // connections yet".
    co_return make_error(fmt::format("{} is not available for Cassandra connections yet", operation));
}

}  // namespace

Task<records::FetchRowsResult> CassandraDriver::fetch_rows(const std::string &, const std::string &,
                                                           const std::string &, std::uint64_t, std::uint64_t,
                                                           std::vector<records::SortSpec>,
                                                           std::optional<std::string>) {
    return not_available_yet<records::FetchRowsResult>("Paging table rows");
}

// Passes the same operation text as fetch_rows, so both ways of asking for a page are refused in
// identical words.
Task<records::FetchRowsResult> CassandraDriver::fetch_rows_with_columns(const std::string &, const std::string &,
                                                                        const std::string &,
                                                                        const std::vector<records::ColumnInfo> &,
                                                                        std::uint64_t, std::uint64_t,
                                                                        std::vector<records::SortSpec>,
                                                                        std::optional<std::string>) {
    return not_available_yet<records::FetchRowsResult>("Paging table rows");
}

// The sink is left untouched: neither a header nor rows reach it before the error.
Task<void> CassandraDriver::stream_query(const std::string &, const std::string &, ExportSink &) {
    return not_available_yet<void>("Exporting query results");
}

Task<std::uint64_t> CassandraDriver::import_data(const std::string &, const std::string &, const std::string &,
                                                 const std::vector<std::string> &, const std::vector<Row> &) {
    return not_available_yet<std::uint64_t>("Importing data");
}

}  // namespace morvex::db::cassandra
