// CSV fields with the formula guard, and the JSON objects of the JSON export. Invariant: a CSV
// field that a spreadsheet could read as a formula starts with "'", unless it is a plain number.
#include "export/cell_text.hpp"

#include <charconv>
#include <unordered_set>

#include "records/float_text.hpp"
#include "records/json_text.hpp"
#include "records/json_writer.hpp"
#include "util/sql/numeric.hpp"

namespace morvex::exporting {

namespace {

// Only the first character can make a text suspect, and a sign also starts ordinary negative
// numbers. So the text is exempt when the numeric literal found in it is as long as the text
// itself: "-5" stays as it is, while "-5+A1" is more than a number and counts as a formula.
bool starts_formula(std::string_view text) {
    if (text.empty()) return false;
    switch (text.front()) {
    case '\t':
    case '\r':
    case '+':
    case '-':
    case '=':
    case '@': break;
    default: return false;
    }
    const auto number = util::sql::numeric_literal(text);
    return !number || number->size() != text.size();
}

// A value's JSON text with each line break followed by `indent`, so a nested document lines up
// under its member.
void append_indented(std::string &out, std::string_view text, std::string_view indent) {
    // JSON strings hold line breaks only as escapes, so each '\n' in the pretty text is layout and
    // adding spaces after it changes no value.
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') out.append(indent);
    }
}

// The order of the tests matters: null and plain scalars are dealt with first, and a text cell is
// quoted without being parsed, so the text "[1]" stays a string. What remains is parsed and laid
// out again.
void append_json_member_value(std::string &out, const records::Cell &cell) {
    if (cell.kind() == records::CellKind::null) {
        out.append("null");
        return;
    }
    if (append_plain_scalar(out, cell)) return;
    if (cell.kind() == records::CellKind::text) {
        records::append_json_string(out, cell.text());
        return;
    }
    auto document = records::parse_json_text(cell.text());
    // Text that does not parse is written as a JSON string, which keeps the export file valid
    // JSON.
    if (!document) {
        records::append_json_string(out, cell.text());
        return;
    }
    append_indented(out, records::pretty_json_text(*document), "    ");
}

// One pass over the text: string_view::find_first_of searches the set once per character, which
// made it the largest cost of a CSV export.
bool needs_csv_quotes(std::string_view text) {
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
    }
    return false;
}

}  // namespace

void append_cell_json(std::string &out, const records::Cell &cell) {
    using records::CellKind;
    switch (cell.kind()) {
    case CellKind::boolean: out.append(cell.boolean() ? "true" : "false"); return;
    case CellKind::integer: {
        // A 64-bit integer takes at most 20 characters with its sign, so the conversion cannot run
        // out of room and `ec` is not checked.
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, cell.integer());
        out.append(digits, end);
        return;
    }
    case CellKind::real: records::append_shortest_float(out, cell.real()); return;
    default: out.append(cell.text()); return;
    }
}

// False means nothing was written and the caller must write the cell itself. Null is among those
// cases, so both callers test for it separately.
bool append_plain_scalar(std::string &out, const records::Cell &cell) {
    using records::CellKind;
    switch (cell.kind()) {
    case CellKind::boolean:
    case CellKind::integer:
    case CellKind::real: append_cell_json(out, cell); return true;
    case CellKind::json: {
        const std::string_view text = cell.text();
        // The first character tells arrays, objects and strings from bare JSON scalars. An integer
        // too large for 64 bits is kept as JSON text, and copying that text keeps all its digits.
        if (text.empty() || text.front() == '[' || text.front() == '{' || text.front() == '"') return false;
        out.append(text);
        return true;
    }
    default: return false;
    }
}

void append_csv_field(std::string &out, std::string_view text) {
    // Empty text becomes a quoted empty field, which keeps it distinct from null, for which
    // append_csv_value writes nothing.
    if (text.empty()) {
        out.append("\"\"");
        return;
    }
    const bool guard = starts_formula(text);
    if (!needs_csv_quotes(text)) {
        if (guard) out.push_back('\'');
        out.append(text);
        return;
    }
    // The guard goes inside the quotes, where it becomes the first character of the field's value:
    // =A1,"x" is written as "'=A1,""x""".
    out.push_back('"');
    if (guard) out.push_back('\'');
    for (char c : text) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    out.push_back('"');
}

void append_csv_value(std::string &out, const records::Cell &cell) {
    // Numbers are written here without the formula guard, so a negative number cell gets no
    // apostrophe; text goes through append_csv_field and may get one.
    if (cell.kind() == records::CellKind::null || append_plain_scalar(out, cell)) return;
    append_csv_field(out, cell.text());
}

void append_csv_names(std::string &out, const std::vector<std::string> &names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_csv_field(out, names[i]);
    }
}

void append_csv_row(std::string &out, records::RowView row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_csv_value(out, row[i]);
    }
}

std::vector<std::string> unique_json_keys(const std::vector<std::string> &columns) {
    // Every original name is known before any suffix is chosen, so a made-up key never takes the
    // name of a later column: id, id, id_2 becomes id, id_3, id_2.
    const std::unordered_set<std::string> column_names(columns.begin(), columns.end());
    std::unordered_set<std::string> handed_out;
    std::vector<std::string> keys;
    keys.reserve(columns.size());
    for (const auto &name : columns) {
        std::string key = name;
        // `key` keeps the taken name until a free candidate replaces it, and that ends the loop.
        for (std::size_t n = 2; handed_out.contains(key); ++n) {
            std::string candidate = name + "_" + std::to_string(n);
            if (!column_names.contains(candidate) && !handed_out.contains(candidate)) key = std::move(candidate);
        }
        // Uniqueness is checked on the raw names; the returned keys are already quoted and
        // escaped, ready for append_json_row to copy.
        handed_out.insert(key);
        std::string quoted;
        records::append_json_string(quoted, key);
        keys.push_back(std::move(quoted));
    }
    return keys;
}

void append_json_row(std::string &out, const std::vector<std::string> &keys, records::RowView row) {
    // The shorter of the two lists sets the number of members, so neither is read past its end.
    const std::size_t members = std::min(keys.size(), row.size());
    if (members == 0) {
        out.append("  {}");
        return;
    }
    out.append("  {");
    for (std::size_t i = 0; i < members; ++i) {
        out.append(i == 0 ? "\n    " : ",\n    ");
        out.append(keys[i]);
        out.append(": ");
        append_json_member_value(out, row[i]);
    }
    // No comma or line break follows the object, so the caller has to separate the rows.
    out.append("\n  }");
}

}  // namespace morvex::exporting
