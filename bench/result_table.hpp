// The table every result bench fills and queries, so that the engines are measured on rows of one
// shape: 50,000 rows of ten columns of the kinds an ordinary table holds, read whole.
#pragma once

#include <string>
#include <vector>

namespace morvex::bench {

inline constexpr int result_rows = 50'000;
// Best of several runs: other work on the machine only ever adds time to a run.
inline constexpr int repetitions = 5;
inline constexpr const char *result_query = "SELECT * FROM t";
inline const std::vector<std::string> result_columns = {"id",   "account_id", "price",   "code",       "description",
                                                        "city", "note",       "payload", "deleted_at", "active"};

}  // namespace morvex::bench
