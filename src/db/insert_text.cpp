// INSERT texts; see insert_text.hpp. Invariant: pure, and no input throws.
#include "db/insert_text.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace morvex::db {

// Entry k answers for columns[k], the same position append_value_tuples hands to its literal
// function. A column named twice gets an entry at both places.
std::vector<std::optional<std::string>> types_by_position(const std::unordered_map<std::string, std::string> &types,
                                                          std::span<const std::string> columns) {
    std::vector<std::optional<std::string>> by_position;
    by_position.reserve(columns.size());
    for (const auto &column : columns) {
        const auto found = types.find(column);
        // An unknown name still takes up its place: with types for a and c only, columns a, b, c
        // give type, none, type. Skipping b would put c's type at position 1.
        by_position.push_back(found == types.end() ? std::nullopt : std::optional<std::string>(found->second));
    }
    return by_position;
}

std::string insert_row_statement(std::string_view table, std::span<const std::string> names,
                                 std::span<const std::string> values) {
    if (names.empty()) return fmt::format("INSERT INTO {} DEFAULT VALUES", table);
    // The two lists are joined separately and their lengths are not compared, so the caller must
    // pass one value for each name, in the same order.
    return fmt::format("INSERT INTO {} ({}) VALUES ({})", table, fmt::join(names, ", "), fmt::join(values, ", "));
}

void append_value_tuples(std::string &sql, std::span<const std::vector<Json>> rows,
                         const std::function<std::string(const Json &)> &literal) {
    // The two-parameter lambda selects the positional overload below, which holds the only loop.
    // Capturing by reference is enough, as that call ends before `literal` goes away.
    append_value_tuples(sql, rows, [&literal](std::size_t, const Json &value) { return literal(value); });
}

void append_value_tuples(std::string &sql, std::span<const std::vector<Json>> rows,
                         const std::function<std::string(std::size_t, const Json &)> &literal) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The separator goes before every tuple but the first, so no trailing comma has to be
        // removed; with no rows `sql` stays as it was.
        if (i != 0) sql += ", ";
        sql += '(';
        for (std::size_t k = 0; k < rows[i].size(); ++k) {
            if (k != 0) sql += ", ";
            sql += literal(k, rows[i][k]);
        }
        sql += ')';
    }
}

}  // namespace morvex::db
