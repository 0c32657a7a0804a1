// The order rules of the SQL drivers' pages and exports: the requested sort, or else the primary
// key without directions; or the requested sort followed by the key columns it leaves out, in key
// order. Each name as the driver's own key function writes it.
#include <gtest/gtest.h>

#include "db/sort_order.hpp"

namespace morvex::db {
namespace {

// Checks how a requested sort and a table's key columns turn into the text of an ORDER BY clause.
// Small builders make the columns and sort entries, and tables of cases pair them with the exact
// clause expected. The shared checker runs every case through two overloads of the same rule, so
// the overload that only quotes names and the one that takes a sort item callback can't drift
// apart. The last test uses a callback that can fail and counts its calls, to show where the rules
// stop.
records::ColumnInfo column(std::string name, bool key = false, std::int32_t key_position = 0) {
    records::ColumnInfo info;
    info.name = std::move(name);
    info.is_primary_key = key;
    info.primary_key_position = key_position;
    return info;
}

records::SortSpec sorted(std::string name, records::SortDirection direction) {
    return records::SortSpec{std::move(name), direction};
}

// A stand-in for a driver's quoting, so the test sees that every name passes through it.
std::string bracketed(std::string_view name) { return "[" + std::string(name) + "]"; }

// The columns pointer refers to a vector local to the test body, which must outlive the cases. An
// empty order_by means that no clause at all is expected.
struct OrderCase {
    const char *label;
    std::vector<records::SortSpec> sort;
    const std::vector<records::ColumnInfo> *columns;
    std::string order_by;
};

using PlainRule = std::vector<std::string> (*)(std::span<const records::SortSpec>, std::span<const records::ColumnInfo>,
                                               const ColumnKey &);
using ItemRule = runtime::Result<std::vector<std::string>> (*)(std::span<const records::SortSpec>,
                                                               std::span<const records::ColumnInfo>, const SortItem &,
                                                               const ColumnKey &);

// Each case by both forms of the rule: with the key function alone and with the driver's own item.
void expect_orders(const std::vector<OrderCase> &cases, PlainRule plain, ItemRule with_items) {
    // The item writes quoting and direction together, so a descending x becomes "[x] DESC". Key
    // columns that a rule adds don't pass through it: they go through the key function and carry
    // no direction.
    const SortItem item = [](const records::SortSpec &spec) -> runtime::Result<std::string> {
        return with_direction(bracketed(spec.column), spec.direction);
    };
    for (const auto &c : cases) {
        EXPECT_EQ(order_by_clause(plain(c.sort, *c.columns, &bracketed)), c.order_by) << c.label;
        auto items = with_items(c.sort, *c.columns, item, &bracketed);
        // Stops before a failed result is dereferenced below. It returns from this helper, so the
        // remaining cases are skipped, while a wrong clause only records a failure and the loop
        // goes on.
        ASSERT_TRUE(items) << c.label;
        EXPECT_EQ(order_by_clause(*items), c.order_by) << c.label;
    }
}

TEST(SortOrder, RequestedSortElseThePrimaryKey) {
    using records::SortDirection;
    // The key columns stand as b, then a, with x between them, so a rule that sorted key names
    // alphabetically would give "[a], [b]" and fail the first case.
    const std::vector<records::ColumnInfo> keyed = {column("b", true), column("x"), column("a", true)};
    const std::vector<records::ColumnInfo> unkeyed = {column("x"), column("y")};
    const std::vector<OrderCase> cases = {
        {"no sort: the key in list order, no directions", {}, &keyed, "ORDER BY [b], [a]"},
        {"a sort gets no key tie-breaker", {sorted("x", SortDirection::Desc)}, &keyed, "ORDER BY [x] DESC"},
        {"several sorts in request order",
         {sorted("y", SortDirection::Asc), sorted("x", SortDirection::Desc)},
         &unkeyed,
         "ORDER BY [y] ASC, [x] DESC"},
        {"a sorted column need not be listed", {sorted("gone", SortDirection::Asc)}, &unkeyed, "ORDER BY [gone] ASC"},
        {"no sort and no key: the order stays open", {}, &unkeyed, ""},
    };
    // The same name is passed twice on purpose: each parameter's function pointer type picks a
    // different overload.
    expect_orders(cases, &sort_or_primary_key, &sort_or_primary_key);
}

TEST(SortOrder, ThenPrimaryKeyBreaksTiesWithTheKeyColumnsTheSortLeavesOut) {
    using records::SortDirection;
    // Declared as PRIMARY KEY (b, a), listed in table order.
    const std::vector<records::ColumnInfo> keyed = {column("a", true, 2), column("x"), column("b", true, 1)};
    // A listing that gives no places keeps list order.
    const std::vector<records::ColumnInfo> unplaced = {column("b", true), column("x"), column("a", true)};
    const std::vector<records::ColumnInfo> unkeyed = {column("x"), column("y")};
    // In keyed, a has place 2 and b place 1, the reverse of their list order, so "[b], [a]" can
    // only come from reading the places.
    const std::vector<OrderCase> cases = {
        {"no sort: the key in key order, no directions", {}, &keyed, "ORDER BY [b], [a]"},
        {"a sort, then the whole key", {sorted("x", SortDirection::Desc)}, &keyed, "ORDER BY [x] DESC, [b], [a]"},
        {"a sorted key column is not named again", {sorted("a", SortDirection::Desc)}, &keyed, "ORDER BY [a] DESC, [b]"},
        {"the whole key sorted: nothing added",
         {sorted("a", SortDirection::Asc), sorted("b", SortDirection::Desc)},
         &keyed,
         "ORDER BY [a] ASC, [b] DESC"},
        {"another spelling is another column", {sorted("A", SortDirection::Asc)}, &keyed, "ORDER BY [A] ASC, [b], [a]"},
        {"no places: list order", {sorted("x", SortDirection::Asc)}, &unplaced, "ORDER BY [x] ASC, [b], [a]"},
        {"no key: the sort alone", {sorted("y", SortDirection::Desc)}, &unkeyed, "ORDER BY [y] DESC"},
        {"no sort and no key: the order stays open", {}, &unkeyed, ""},
    };
    expect_orders(cases, &sort_then_primary_key, &sort_then_primary_key);
}

TEST(SortOrder, TheFirstSortItemThatFailsIsTheAnswer) {
    // Shared by both rule calls below and not reset between them, so the second count includes the
    // first.
    int asked = 0;
    const SortItem item = [&asked](const records::SortSpec &spec) -> runtime::Result<std::string> {
        ++asked;
        if (spec.column.starts_with("geo")) return runtime::make_error("Column '" + spec.column + "' can't be sorted");
        return bracketed(spec.column);
    };
    using records::SortDirection;
    const std::vector<records::SortSpec> sort = {
        {"a", SortDirection::Asc}, {"geo1", SortDirection::Asc}, {"geo2", SortDirection::Asc}};
    const std::vector<records::ColumnInfo> keyed = {column("a", true)};
    auto items = sort_or_primary_key(sort, keyed, item, &bracketed);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.message(), "Column 'geo1' can't be sorted");
    // The item accepts a, fails on geo1 and is never asked about geo2, which makes two calls.
    EXPECT_EQ(asked, 2);
    auto tie_broken = sort_then_primary_key(sort, keyed, item, &bracketed);
    ASSERT_FALSE(tie_broken);
    EXPECT_EQ(tie_broken.message(), "Column 'geo1' can't be sorted");
    // Two more calls on top of the first two: adding the key to the sort doesn't change where the
    // rule stops.
    EXPECT_EQ(asked, 4);
}

}  // namespace
}  // namespace morvex::db
