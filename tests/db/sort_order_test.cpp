// The order rule every SQL driver's page and export use: the requested sort, or else the primary
// key without directions, each name as the driver's own key function writes it.
#include <gtest/gtest.h>

#include "db/sort_order.hpp"

namespace morvex::db {
namespace {

records::ColumnInfo column(std::string name, bool key = false) {
    records::ColumnInfo info;
    info.name = std::move(name);
    info.is_primary_key = key;
    return info;
}

records::SortSpec sorted(std::string name, records::SortDirection direction) {
    return records::SortSpec{std::move(name), direction};
}

// A stand-in for a driver's quoting, so the test sees that every name passes through it.
std::string bracketed(std::string_view name) { return "[" + std::string(name) + "]"; }

TEST(SortOrder, RequestedSortElseThePrimaryKey) {
    using records::SortDirection;
    const std::vector<records::ColumnInfo> keyed = {column("b", true), column("x"), column("a", true)};
    const std::vector<records::ColumnInfo> unkeyed = {column("x"), column("y")};
    struct Case {
        const char *label;
        std::vector<records::SortSpec> sort;
        const std::vector<records::ColumnInfo> *columns;
        std::string order_by;
    };
    const std::vector<Case> cases = {
        {"no sort: the key in list order, no directions", {}, &keyed, "ORDER BY [b], [a]"},
        {"a sort gets no key tie-breaker", {sorted("x", SortDirection::Desc)}, &keyed, "ORDER BY [x] DESC"},
        {"several sorts in request order",
         {sorted("y", SortDirection::Asc), sorted("x", SortDirection::Desc)},
         &unkeyed,
         "ORDER BY [y] ASC, [x] DESC"},
        {"a sorted column need not be listed", {sorted("gone", SortDirection::Asc)}, &unkeyed, "ORDER BY [gone] ASC"},
        {"no sort and no key: the order stays open", {}, &unkeyed, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(order_by_clause(sort_or_primary_key(c.sort, *c.columns, &bracketed)), c.order_by) << c.label;
        const SortItem item = [](const records::SortSpec &spec) -> runtime::Result<std::string> {
            return with_direction(bracketed(spec.column), spec.direction);
        };
        auto items = sort_or_primary_key(c.sort, *c.columns, item, &bracketed);
        ASSERT_TRUE(items) << c.label;
        EXPECT_EQ(order_by_clause(*items), c.order_by) << c.label;
    }
}

TEST(SortOrder, TheFirstSortItemThatFailsIsTheAnswer) {
    int asked = 0;
    const SortItem item = [&asked](const records::SortSpec &spec) -> runtime::Result<std::string> {
        ++asked;
        if (spec.column.starts_with("geo")) return runtime::make_error("Column '" + spec.column + "' can't be sorted");
        return bracketed(spec.column);
    };
    using records::SortDirection;
    const std::vector<records::SortSpec> sort = {
        {"a", SortDirection::Asc}, {"geo1", SortDirection::Asc}, {"geo2", SortDirection::Asc}};
    auto items = sort_or_primary_key(sort, std::vector<records::ColumnInfo>{column("a", true)}, item, &bracketed);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.message(), "Column 'geo1' can't be sorted");
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace morvex::db
