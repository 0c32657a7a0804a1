// See row_comparison.hpp.
#include "row_comparison.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace morvex::bench {

// Sets two programs' results against each other cell by cell and separates differences with a
// known cause from real mismatches. compare_rows walks both row lists in step and hands each
// unequal pair to the caller's rule; a named rule adds to a count per column, an empty answer
// makes the whole comparison fail. number_rule_between is one such rule, built on the exact digits
// of an integer or on a text read back as a double.
std::string number_rule_between(const nlohmann::json &ours, const nlohmann::json &theirs) {
    if (theirs.is_number_integer() && ours.is_string() && ours.get<std::string>() == theirs.dump())
        return "integers beyond 2^53 as text";
    if (theirs.is_string() && ours.is_number()) {
        const std::string text = theirs.get<std::string>();
        char *end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // The end pointer must reach the end of the text, so "12.50" equals 12.5 but "12.5 kg"
        // stays unexplained.
        if (end == text.c_str() + text.size() && value == ours.get<double>()) return "numeric as a number";
    }
    return {};
}

bool compare_rows(const nlohmann::json &ours, const nlohmann::json &theirs, const std::vector<std::string> &columns,
                  const std::string &peer, const CellRule &rule_between) {
    // Checked first because the loop below indexes both sides by the same row number.
    if (!ours.is_array() || !theirs.is_array() || ours.size() != theirs.size()) {
        std::printf("row counts differ: ours %zu, %s %zu\n", ours.size(), peer.c_str(), theirs.size());
        return false;
    }
    std::map<std::string, std::map<std::string, std::size_t>> by_rule;  // column -> rule -> cells
    std::size_t unexplained = 0;
    for (std::size_t r = 0; r < ours.size(); ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // at() throws when a row has fewer cells than there are columns, so a short row ends
            // the comparison with an exception.
            const nlohmann::json &mine = ours[r].at(c);
            const nlohmann::json &other = theirs[r].is_object() ? theirs[r].at(columns[c]) : theirs[r].at(c);
            if (mine == other) continue;
            const std::string rule = rule_between(mine, other);
            if (!rule.empty()) {
                ++by_rule[columns[c]][rule];
            } else if (unexplained++ == 0) {
                std::printf("row %zu column %s differs: ours %s, %s %s\n", r, columns[c].c_str(), mine.dump().c_str(),
                            peer.c_str(), other.dump().c_str());
            }
        }
    }
    for (const auto &[column, rules] : by_rule) {
        for (const auto &[rule, cells] : rules)
            std::printf("  column %s differs by rule (%s): %zu cells\n", column.c_str(), rule.c_str(), cells);
    }
    if (unexplained > 0) std::printf("%zu cells differ beyond the rules\n", unexplained);
    return unexplained == 0;
}

}  // namespace morvex::bench
