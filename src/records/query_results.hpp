// The records with which the query console and the data grid are answered: a script's result, a
// page of table rows, a query plan and a syntax check. Rows can number 50,000 and are held as
// ResultRows, written from the record into the answer, never copied into a JSON document first. Members are written in
// declaration order; only QueryResult leaves any out (empty notices, rows that were not cut).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/catalog_results.hpp"
#include "records/json_read.hpp"
#include "records/result_rows.hpp"

namespace morvex::records {

class JsonWriter;

// The last result set of a script's last statement, with the notices of the whole run.
struct QueryResult {
    std::vector<std::string> columns{};
    ResultRows rows{};  // the kept rows, each one cell per column
    std::uint64_t rows_affected = 0;
    std::uint64_t execution_time_ms = 0;
    bool is_select = false;
    std::vector<std::string> notices{};
    // The full row count of the shown result set, present only when its rows were cut at the cap.
    std::optional<std::uint64_t> total_rows{};
};

// Leaves out `notices` when the list is empty and `total_rows` when absent; the interface reads a
// missing key as "none" and the answer of a plain statement stays small.
void write_json(JsonWriter &writer, const QueryResult &result);

// One page of a table.
struct FetchRowsResult {
    std::vector<ColumnInfo> columns{};
    ResultRows rows{};
    std::int64_t total_rows = 0;  // rows passing the filter; -1 when the request asked not to count
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;

    static constexpr std::string_view json_name = "FetchRowsResult";
    static constexpr auto json_fields() {
        return std::tuple{field("columns", &FetchRowsResult::columns), field("rows", &FetchRowsResult::rows),
                          field("total_rows", &FetchRowsResult::total_rows), field("offset", &FetchRowsResult::offset),
                          field("limit", &FetchRowsResult::limit)};
    }
};

// One step of a plan; the measured members are null when the plan was not executed.
struct ExplainNode {
    std::string node_type{};
    std::optional<std::string> relation{};
    double startup_cost = 0;
    double total_cost = 0;
    std::optional<double> actual_time_ms{};
    std::uint64_t rows_estimated = 0;
    std::optional<std::uint64_t> rows_actual{};
    std::uint64_t width = 0;
    std::optional<std::string> filter{};
    std::vector<ExplainNode> children{};  // in plan order; empty for a leaf

    static constexpr std::string_view json_name = "ExplainNode";
    static constexpr auto json_fields() {
        return std::tuple{field("node_type", &ExplainNode::node_type),
                          field("relation", &ExplainNode::relation),
                          field("startup_cost", &ExplainNode::startup_cost),
                          field("total_cost", &ExplainNode::total_cost),
                          field("actual_time_ms", &ExplainNode::actual_time_ms),
                          field("rows_estimated", &ExplainNode::rows_estimated),
                          field("rows_actual", &ExplainNode::rows_actual),
                          field("width", &ExplainNode::width),
                          field("filter", &ExplainNode::filter),
                          field("children", &ExplainNode::children)};
    }
};

struct ExplainResult {
    ExplainNode plan{};
    std::string raw_text{};  // the plan as the database delivered it
    std::uint64_t execution_time_ms = 0;

    static constexpr std::string_view json_name = "ExplainResult";
    static constexpr auto json_fields() {
        return std::tuple{field("plan", &ExplainResult::plan), field("raw_text", &ExplainResult::raw_text),
                          field("execution_time_ms", &ExplainResult::execution_time_ms)};
    }
};

// Why a statement does not parse. A valid statement is answered as an absent
// std::optional<ValidationError>, which is written as null.
struct ValidationError {
    std::string message{};
    std::optional<std::uint64_t> position{};  // 1-based character position, when the database names one

    static constexpr std::string_view json_name = "ValidationError";
    static constexpr auto json_fields() {
        return std::tuple{field("message", &ValidationError::message), field("position", &ValidationError::position)};
    }
};

}  // namespace morvex::records
