/*
 * Turns an alter that stopped partway into the error text shown to the user. The overloads of
 * partially_applied_error build on each other: the one given operations describes those before the
 * failing index, the one given a count puts the machine-readable line in front, and the one given
 * only phrases appends the prose sentence. When nothing was applied, the failure passes through
 * unchanged. No state is kept between calls.
 */
#include "db/alter_progress.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace morvex::db {
namespace {

std::string named(const std::string &name) { return fmt::format("`{}`", name); }

}  // namespace

std::string describe_alter_operation(const records::AlterTableOperation &operation) {
    return std::visit(
        [](const auto &change) -> std::string {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, records::AddColumn>) {
                return "add column " + named(change.column.name);
            } else if constexpr (std::is_same_v<Change, records::DropColumn>) {
                return "drop column " + named(change.column_name);
            } else if constexpr (std::is_same_v<Change, records::RenameColumn>) {
                return fmt::format("rename column {} to {}", named(change.old_name), named(change.new_name));
            } else if constexpr (std::is_same_v<Change, records::ChangeColumnType>) {
                return fmt::format("change the type of column {} to {}", named(change.column_name), change.new_type);
            } else if constexpr (std::is_same_v<Change, records::SetNullable>) {
                return fmt::format("make column {} {}", named(change.column_name),
                                   change.nullable ? "nullable" : "NOT NULL");
            } else if constexpr (std::is_same_v<Change, records::SetDefault>) {
                // An empty default is no default, as the statements read it.
                if (!change.default_value || change.default_value->empty()) {
                    return "drop the default of column " + named(change.column_name);
                }
                return fmt::format("set the default of column {} to {}", named(change.column_name),
                                   *change.default_value);
            } else {
                // With every other kind handled above, a new alternative in the variant stops
                // compilation here instead of being described as a table rename.
                static_assert(std::is_same_v<Change, records::RenameTable>);
                return "rename the table to " + named(change.new_name);
            }
        },
        operation);
}

Error followed_by_sentence(Error failure, std::string_view sentence) {
    std::string message = std::move(failure.message);
    // The empty check must come first, since back() on an empty string is undefined. "Duplicate
    // column" gains a full stop, while "Duplicate column." keeps its one.
    if (!message.empty() && message.back() != '.') message += '.';
    return make_error(fmt::format("{} {}", message, sentence));
}

Error partially_applied_error(Error failure, const std::vector<std::string> &applied) {
    if (applied.empty()) return failure;
    return followed_by_sentence(std::move(failure),
                                fmt::format("The changes before the failing one were applied: {}; the failing one and "
                                            "the later ones were not.",
                                            fmt::join(applied, ", ")));
}

Error partially_applied_error(Error failure, std::size_t applied_count, const std::vector<std::string> &changed) {
    if (applied_count == 0) return failure;
    // The count may be above zero while `changed` is empty; the prose is then the failure alone,
    // but the opening line is still written.
    const Error told = partially_applied_error(std::move(failure), changed);
    // Doubled braces are fmt's escape for literal ones, so a count of 2 gives {"applied":2} after
    // the prefix.
    return make_error(fmt::format("{}{{\"applied\":{}}}\n{}", partially_applied_prefix, applied_count, told.message));
}

Error partially_applied_error(Error failure, const std::vector<records::AlterTableOperation> &operations,
                              std::size_t failed) {
    // `failed` is a zero-based index, so it equals the number of operations before it: 2 of 5
    // describes operations 0 and 1. The minimum keeps the loop inside the vector when the index
    // lies past the end.
    const std::size_t applied_count = std::min(failed, operations.size());
    std::vector<std::string> applied;
    for (std::size_t index = 0; index < applied_count; ++index) {
        applied.push_back(describe_alter_operation(operations[index]));
    }
    return partially_applied_error(std::move(failure), applied_count, applied);
}

}  // namespace morvex::db
