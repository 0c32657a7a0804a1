/*
 * Turns the JSON that EXPLAIN answers into a tree of nodes plus the document's indented text.
 * read_json_plan finds the root plan, and parse_plan_node descends from it through "Plans". The
 * member readers treat a missing key and a value of the wrong type alike, so an odd document gives
 * defaults, not an error.
 */
#include "db/pg_common/plan.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/json_writer.hpp"

namespace morvex::db::pg_common {
namespace {

using records::Json;

// The pointer leads into `node` itself and is valid only as long as the document is.
const Json *member(const Json &node, std::string_view key) {
    const auto found = node.find(key);
    return found == node.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const Json &node, std::string_view key) {
    const Json *value = member(node, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Integers and numbers with a fraction or exponent alike.
std::optional<double> number_member(const Json &node, std::string_view key) {
    const Json *value = member(node, key);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// Only a number written without fraction and exponent, and not negative: 10.00 or -1 is none.
std::optional<std::uint64_t> count_member(const Json &node, std::string_view key) {
    const Json *value = member(node, key);
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    // Reached by a value stored as signed; the sign test comes before the conversion, which would
    // turn -1 into a huge count.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
    return std::nullopt;
}

// EXPLAIN (FORMAT JSON) answers an array whose first object holds the root under "Plan". An object
// without that key is taken as the plan itself, while an array without a usable first entry gives
// null, which parses to an "Unknown" node.
const Json &plan_root(const Json &document) {
    // Static because a reference to it is returned and must outlive the call.
    static const Json none;
    if (document.is_array()) {
        if (document.empty() || !document.front().is_object()) return none;
        const Json *plan = member(document.front(), "Plan");
        return plan == nullptr ? none : *plan;
    }
    if (!document.is_object()) return document;
    const Json *plan = member(document, "Plan");
    return plan == nullptr ? document : *plan;
}

}  // namespace

records::ExplainNode parse_plan_node(const Json &value) {
    records::ExplainNode node;
    node.node_type = "Unknown";
    if (!value.is_object()) return node;
    if (auto type = text_member(value, "Node Type")) node.node_type = std::move(*type);
    node.relation = text_member(value, "Relation Name");
    node.startup_cost = number_member(value, "Startup Cost").value_or(0);
    node.total_cost = number_member(value, "Total Cost").value_or(0);
    // Left empty when absent, as in a plan that was not executed, so it differs from a measured 0;
    // the estimates fall back to 0.
    node.actual_time_ms = number_member(value, "Actual Total Time");
    node.rows_estimated = count_member(value, "Plan Rows").value_or(0);
    node.rows_actual = count_member(value, "Actual Rows");
    node.width = count_member(value, "Plan Width").value_or(0);
    node.filter = text_member(value, "Filter");
    if (const Json *plans = member(value, "Plans"); plans != nullptr && plans->is_array()) {
        node.children.reserve(plans->size());
        // Recursion keeps the children in plan order. An entry that is not an object still adds an
        // "Unknown" node, so the number of children matches the document.
        for (const Json &child : *plans) node.children.push_back(parse_plan_node(child));
    }
    return node;
}

records::ExplainResult read_json_plan(const Json &document) {
    records::ExplainResult result;
    result.plan = parse_plan_node(plan_root(document));
    // Written from the whole document, not from the root plan, so that entries beside "Plan"
    // remain in the text.
    result.raw_text = records::pretty_json_text(document);
    return result;
}

}  // namespace morvex::db::pg_common
