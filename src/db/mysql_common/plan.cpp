#include "db/mysql_common/plan.hpp"

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "records/json_read.hpp"
#include "records/json_text.hpp"
#include "records/json_writer.hpp"
#include "util/sql/numeric.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::Json;

// The value at `path` of nested objects; none as soon as a step is missing or not an object.
const Json *member_at(const Json &document, std::initializer_list<std::string_view> path) {
    const Json *value = &document;
    for (std::string_view name : path) {
        if (!value->is_object()) return nullptr;
        const auto found = value->find(name);
        if (found == value->end()) return nullptr;
        value = &*found;
    }
    return value;
}

std::optional<std::string> text_at(const Json &document, std::initializer_list<std::string_view> path) {
    const Json *value = member_at(document, path);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// MySQL writes costs as texts ("1.20"); a cost written as a JSON number is not read.
std::optional<double> cost_at(const Json &document, std::initializer_list<std::string_view> path) {
    const auto text = text_at(document, path);
    if (!text) return std::nullopt;
    const auto cost = util::sql::read_whole<double>(*text);
    if (!cost || !std::isfinite(*cost)) return std::nullopt;
    return cost;
}

// A count written as a whole non-negative number; 12.5, 1e1 and -1 are none.
std::optional<std::uint64_t> count_at(const Json &document, std::initializer_list<std::string_view> path) {
    const Json *value = member_at(document, path);
    std::uint64_t count = 0;
    if (value == nullptr || !records::JsonReader<std::uint64_t>::read(*value, count)) return std::nullopt;
    return count;
}

records::ExplainNode root_node(std::string node_type) {
    records::ExplainNode node;
    node.node_type = std::move(node_type);
    return node;
}

// Whether `quoted` (quotes included) is one whole JSON string.
bool is_json_string(std::string_view quoted) { return Json::parse(quoted, nullptr, false).is_string(); }

// MariaDB writes the texts of its plan (a condition, say) into the document as they are, without
// escaping: a double quote of a name under ANSI_QUOTES, or of a string, ends the JSON string early.
// Every member sits on a line of its own, so a line `"name": "..."` (with its comma) whose value is
// not a JSON string has the text between its first `": "` and its last quote escaped whole.
std::string escape_member_texts(std::string_view text) {
    std::string repaired;
    repaired.reserve(text.size() + 64);
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const bool comma = line.ends_with("\",");
        const std::string_view body = comma ? line.substr(0, line.size() - 1) : line;
        const auto value = body.find("\": \"");
        const bool member = body.find_first_not_of(' ') == body.find('"') && value != std::string_view::npos &&
                            body.size() >= value + 5 && body.ends_with('"');
        if (member && !is_json_string(body.substr(value + 3))) {
            const std::string_view raw = body.substr(value + 4, body.size() - value - 5);
            repaired.append(body.substr(0, value + 3));
            repaired += Json(std::string(raw)).dump(-1, ' ', false, Json::error_handler_t::replace);
            if (comma) repaired.push_back(',');
        } else {
            repaired.append(line);
        }
        if (end != std::string_view::npos) repaired.push_back('\n');
    }
    return repaired;
}

}  // namespace

records::ExplainResult read_json_plan(const Json &document) {
    records::ExplainResult result;
    result.plan = root_node("Query Block");
    result.plan.relation = text_at(document, {"query_block", "table", "table_name"});
    result.plan.total_cost = cost_at(document, {"query_block", "cost_info", "query_cost"}).value_or(0);
    result.plan.rows_estimated = count_at(document, {"query_block", "table", "rows_examined_per_scan"}).value_or(0);
    result.raw_text = records::pretty_json_text(document);
    return result;
}

Result<records::ExplainResult> read_json_plan_text(std::string_view text) {
    auto document = records::parse_json_text(text);
    if (document) return read_json_plan(*document);
    auto repaired = records::parse_json_text(escape_member_texts(text));
    if (!repaired) return std::move(document).error();
    return read_json_plan(*repaired);
}

PlanTable plan_table(const Rows &rows) {
    PlanTable table;
    for (const auto &column : rows.columns) table.columns.push_back(column.name);
    table.rows.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        auto &cells = table.rows.emplace_back();
        for (std::size_t column = 0; column < rows.columns.size(); ++column) cells.push_back(rows.text(row, column));
    }
    return table;
}

records::ExplainResult read_table_plan(const PlanTable &table) {
    records::ExplainResult result;
    result.plan = root_node("TiDB Plan");
    if (table.rows.empty()) return result;
    std::vector<std::string> lines;
    lines.reserve(table.rows.size() + 1);
    lines.push_back(fmt::format("{}", fmt::join(table.columns, "\t")));
    for (const auto &row : table.rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line.push_back('\t');
            if (row[i]) line += *row[i];
        }
        lines.push_back(std::move(line));
    }
    result.raw_text = fmt::format("{}", fmt::join(lines, "\n"));
    return result;
}

}  // namespace morvex::db::mysql_common
