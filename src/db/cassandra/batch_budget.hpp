// How much one batch request of an import may carry: the node refuses whole a batch whose
// mutations pass its batch_size_fail_threshold, so the statements of a chunk are grouped into
// batches whose estimated size stays within a budget under it. Invariant: the groups keep the
// statements' order and together hold every statement once; a statement larger than the budget
// is a group of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/cassandra/cql/session.hpp"

namespace morvex::db::cassandra {

// The node's default batch_size_fail_threshold, 50 KiB.
inline constexpr std::size_t default_batch_fail_threshold = std::size_t{50} * 1024;

// The threshold in bytes from the two settings the node may list: `in_kb` (a number of KiB, as
// batch_size_fail_threshold_in_kb) first, else `with_unit` (batch_size_fail_threshold, such as
// "50KiB"); none when neither reads as a size.
std::optional<std::size_t> batch_fail_threshold(std::optional<std::string_view> in_kb,
                                                std::optional<std::string_view> with_unit);

// The budget of one batch under `threshold`: the node measures the mutations, whose cells carry
// a timestamp and more besides their values, not the statement text, so half of it.
std::size_t batch_byte_budget(std::size_t threshold);

// The node's budget as system_views.settings tells it; the default threshold's when it cannot be
// read (an older node, ScyllaDB, a role that may not read it).
boost::asio::awaitable<std::size_t> read_batch_byte_budget(cql::CqlSession &session);

// A statement's estimated size in the node's measure: its text and, for each of its `cells`, the
// timestamp, time to live and deletion time the node adds.
std::size_t estimated_mutation_size(const std::string &statement, std::size_t cells);

// Consecutive runs of `statements` (as [first, first + count)), each within `budget` by
// estimated_mutation_size, or one statement alone where it alone is larger.
struct StatementRun {
    std::size_t first = 0;
    std::size_t count = 0;
};
std::vector<StatementRun> runs_within(std::span<const std::string> statements, std::size_t cells, std::size_t budget);

}  // namespace morvex::db::cassandra
