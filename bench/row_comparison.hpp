// Our answer's rows set against a peer program's, cell by cell: a difference counts as explained
// when one of the cell forms the two programs are known to differ by accounts for it.
// Invariant: a difference no rule explains fails the comparison; explained ones are only counted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvex::bench {

// The name of the rule that explains the two cells' difference, or empty when none does.
using CellRule = std::function<std::string(const nlohmann::json &ours, const nlohmann::json &theirs)>;

// The rules of exact numbers every engine shares: "integers beyond 2^53 as text" (ours a text, the
// peer's an integer of those digits) and "numeric as a number" (ours a number, the peer's the text
// of that number); empty when neither explains the difference.
std::string number_rule_between(const nlohmann::json &ours, const nlohmann::json &theirs);

// `ours`: rows as arrays in column order; `theirs`: the same, or objects keyed by column name.
// Prints the first unexplained difference and the count of each rule's cells per column.
bool compare_rows(const nlohmann::json &ours, const nlohmann::json &theirs, const std::vector<std::string> &columns,
                  const std::string &peer, const CellRule &rule_between);

}  // namespace morvex::bench
