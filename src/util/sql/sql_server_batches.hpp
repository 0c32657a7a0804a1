// SQL Server scripts: batches cut at "GO" lines, and statements that SQL Server insists on
// running alone (CREATE VIEW, PROCEDURE, ...) split into batches of their own.
// Invariant: a repeat count is never expanded into copies; callers run a batch `repeat` times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::util::sql {

struct GoBatch {
    std::string text;
    std::uint32_t repeat = 1;  // never 0: such batches are dropped
};

std::vector<GoBatch> split_go_batches(std::string_view script);
std::vector<std::string> split_sql_server_batch(std::string_view batch);
bool needs_own_batch(std::string_view statement);

// The texts of one GO batch, to be sent in order as separate batches, the whole sequence `repeat`
// times: texts [a, b] with repeat 3 are sent a, b, a, b, a, b.
struct SqlServerBatchGroup {
    std::vector<std::string> texts;
    std::uint32_t repeat = 1;
};

// The whole script as batch groups, in order.
std::vector<SqlServerBatchGroup> split_sql_server_script(std::string_view script);

}  // namespace morvex::util::sql
