// Value and result helpers shared by every driver. Invariant: all of them are pure except
// expand_tilde, which reads the home directory; none throws on any input.
#include "util/values.hpp"

#include <cmath>
#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "records/float_text.hpp"
#include "records/json_writer.hpp"
#include "records/quoted_text.hpp"
#include "util/home_directory.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::util {
namespace {

// Turns database values into JSON cells, assembles query results and failure messages, and writes
// small pieces of SQL, path and URL text. Both float converters send NaN and the infinities
// through one helper, because JSON has no number for them. Blob input passes from
// parse_hex_literal to blob_hex_from_text, which falls back to hex_encode. The two key errors
// describe their row through format_key_values, and build_query_result words its cut-off notice
// through row_cap_notice. No state is kept between calls.
Json non_finite_to_json(double value) { return records::non_finite_text(value); }

}  // namespace

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The string gets its full length first, so hex_encode_into can fill it in place; bytes 0A FF give
// "0aff", and an empty span gives an empty string.
std::string hex_encode(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2, '\0');
    hex_encode_into(bytes, out.data());
    return out;
}

// The caller must own room for 2 * bytes.size() characters at `out`; no terminating zero is
// written.
void hex_encode_into(std::span<const std::uint8_t> bytes, char *out) {
    static constexpr char digits[] = "0123456789abcdef";
    for (const auto byte : bytes) {
        *out++ = digits[byte >> 4];
        *out++ = digits[byte & 0x0F];
    }
}

Json i64_to_json(std::int64_t value) {
    // A double has a 53-bit significand: 9007199254740993 would read back as 9007199254740992.
    // Both limits themselves still go out as numbers.
    constexpr std::int64_t max_exact_integer = 9'007'199'254'740'991;
    if (value < -max_exact_integer || value > max_exact_integer) return std::to_string(value);
    return value;
}

// A float does not simply go through f64_to_json: widened directly, 0.1f would show as
// 0.10000000149011612.
Json f32_to_json(float value) {
    if (!std::isfinite(value)) return non_finite_to_json(value);
    return records::widened_shortest(value);
}

Json f64_to_json(double value) {
    if (!std::isfinite(value)) return non_finite_to_json(value);
    return value;
}

// The checks run in the order prefix, digits, digit count, and that order decides the outcome.
// With quoted_form false, "0xZZ" is no literal, "0xABC" is an error and "0xAB" gives "ab". A
// literal without digits, "X''" or "0x", gives an empty string, which is a valid empty blob.
HexLiteral parse_hex_literal(std::string_view text, bool quoted_form) {
    const auto trimmed = sql::trim(text);
    std::string_view digits;
    if (quoted_form) {
        // The minimum of three matters for "X'": its one quote would count as both opening and
        // closing, and size() - 3 would wrap around.
        if (trimmed.size() < 3 || !(trimmed.starts_with("X'") || trimmed.starts_with("x'")) || !trimmed.ends_with('\''))
            return NotHexLiteral{};
        // Cuts the two-character prefix and the closing quote: "X'0aFf'" has 7 characters, so 4
        // are taken from position 2.
        digits = trimmed.substr(2, trimmed.size() - 3);
    } else {
        if (!(trimmed.starts_with("0x") || trimmed.starts_with("0X"))) return NotHexLiteral{};
        digits = trimmed.substr(2);
    }
    std::string lowered;
    lowered.reserve(digits.size());
    for (const char c : digits) {
        if (!is_hex_digit(c)) return NotHexLiteral{};
        lowered.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    // Two digits make a byte. This is an error and not NotHexLiteral, since blob_hex_from_text
    // would otherwise silently store the characters of a mistyped literal as the blob.
    if (lowered.size() % 2 != 0)
        return runtime::make_error(
            fmt::format("Invalid binary value {}: a hex literal needs an even number of digits", records::quoted_text(text)));
    return lowered;
}

// Gives the blob's hex digits: those of a literal, or those of the text's own bytes when it is no
// literal, so "abc" becomes "616263".
runtime::Result<std::string> blob_hex_from_text(std::string_view text, bool quoted_form) {
    auto literal = parse_hex_literal(text, quoted_form);
    if (auto *error = std::get_if<runtime::Error>(&literal)) return std::move(*error);
    if (auto *digits = std::get_if<std::string>(&literal)) return std::move(*digits);
    // The text is encoded as given, not trimmed as parse_hex_literal does, so its surrounding
    // blanks stay part of the blob.
    return hex_encode({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
}

std::string format_thousands(std::uint64_t n) {
    const auto digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come form whole groups of three: 1234567
        // gets one before index 1 (6 left) and index 4 (3 left). The test for i > 0 keeps "123"
        // from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string row_cap_notice(std::uint64_t kept, std::uint64_t total) {
    return fmt::format(
        "Showing the first {} of {} rows. Add a LIMIT or filter to see the others, or use Export to write all of "
        "them to a file (it runs the query again).",
        format_thousands(kept), format_thousands(total));
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The steady clock never runs backwards, so the count is not negative for a `start` taken
    // earlier and the unsigned cast keeps it. duration_cast cuts toward zero: 1.9 ms reports 1.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Only the last of several sets is shown, with a notice giving their number. `sets` is taken by
// value, so the columns and rows can be moved out of it.
records::QueryResult build_query_result(std::vector<CollectedResultSet> sets, bool returns_rows,
                                        std::vector<std::string> statement_columns, std::uint64_t rows_affected,
                                        std::uint64_t elapsed_ms) {
    records::QueryResult result;
    result.execution_time_ms = elapsed_ms;
    if (sets.size() > 1)
        result.notices.push_back(
            fmt::format("The query returned {} result sets; showing the last one.", format_thousands(sets.size())));
    if (sets.empty()) {
        // A statement that returns rows but delivered no set still appears as an empty table with
        // its column names; any other reports only its affected rows.
        if (returns_rows) {
            result.columns = std::move(statement_columns);
            result.is_select = true;
        } else {
            result.rows_affected = rows_affected;
        }
        return result;
    }
    auto &last = sets.back();
    result.columns = std::move(last.columns);
    result.rows = std::move(last.rows);
    result.rows_affected = rows_affected;
    result.is_select = true;
    // The kept rows are counted in `result`, as those of `last` have been moved away. total_rows
    // is set only when rows were cut, for example 50,000 kept of 120,000.
    if (result.rows.size() < last.total_rows) {
        result.notices.push_back(row_cap_notice(result.rows.size(), last.total_rows));
        result.total_rows = last.total_rows;
    }
    return result;
}

// One text per pair, in key order, so the callers can join the parts of a composite key with
// commas.
std::vector<std::string> format_key_values(const KeyPairs &pairs) {
    std::vector<std::string> texts;
    texts.reserve(pairs.size());
    for (const auto &[column, value] : pairs) {
        // The answer writer, not Json::dump: it cannot throw on a text that is not valid UTF-8.
        std::string text = column + " = ";
        records::JsonWriter(text).value(value);
        texts.push_back(std::move(text));
    }
    return texts;
}

runtime::Result<void> no_matching_row_error(std::uint64_t rows_affected, std::string_view operation,
                                            const KeyPairs &pairs) {
    // Any count but zero is a success; the key is formatted only for the failure message.
    if (rows_affected != 0) return runtime::ok();
    return runtime::make_error(fmt::format(
        "Cannot {} row ({}): no matching row was found. It may have been changed or deleted concurrently; refresh "
        "and try again. No changes were saved.",
        operation, fmt::join(format_key_values(pairs), ", ")));
}

runtime::Error inexact_key_error(std::string_view operation, const KeyPairs &pairs,
                                 std::span<const std::string> approximate_columns) {
    // Switches the wording between "Key column a holds" and "Key columns a, b hold".
    const bool several = approximate_columns.size() > 1;
    return runtime::make_error(fmt::format(
        "Cannot {} row ({}): this key does not find one row exactly. Key column{} {} hold{} floating-point values, "
        "which can be stored with more digits than are shown, so a key as shown can fit another row or none; the row "
        "may also have been changed or deleted. No changes were saved.",
        operation, fmt::join(format_key_values(pairs), ", "), several ? "s" : "", fmt::join(approximate_columns, ", "),
        several ? "" : "s"));
}

// The result is as long as `columns`, so the value position that append_value_tuples hands to its
// callback can index it. A repeated name gets its type each time.
std::vector<std::optional<std::string>> types_by_position(const std::unordered_map<std::string, std::string> &types,
                                                          std::span<const std::string> columns) {
    std::vector<std::optional<std::string>> by_position;
    by_position.reserve(columns.size());
    for (const auto &column : columns) {
        const auto found = types.find(column);
        by_position.push_back(found == types.end() ? std::nullopt : std::optional<std::string>(found->second));
    }
    return by_position;
}

// Names and values are joined as they come, without quoting or escaping, so the caller must do
// both and pass as many values as names.
std::string insert_row_statement(std::string_view table, std::span<const std::string> names,
                                 std::span<const std::string> values) {
    if (names.empty()) return fmt::format("INSERT INTO {} DEFAULT VALUES", table);
    return fmt::format("INSERT INTO {} ({}) VALUES ({})", table, fmt::join(names, ", "), fmt::join(values, ", "));
}

void append_value_tuples(std::string &sql, std::span<const std::vector<Json>> rows,
                         const std::function<std::string(const Json &)> &literal) {
    // The two-parameter lambda selects the overload below. Capturing `literal` by reference is
    // enough, because that call finishes before this one returns.
    append_value_tuples(sql, rows, [&literal](std::size_t, const Json &value) { return literal(value); });
}

// No rows append nothing, so the caller must not leave a statement ending in VALUES; a row without
// values appends "()".
void append_value_tuples(std::string &sql, std::span<const std::vector<Json>> rows,
                         const std::function<std::string(std::size_t, const Json &)> &literal) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i != 0) sql += ", ";
        sql += '(';
        for (std::size_t k = 0; k < rows[i].size(); ++k) {
            if (k != 0) sql += ", ";
            sql += literal(k, rows[i][k]);
        }
        sql += ')';
    }
}

// Only the current user's home is expanded: "~name/x" comes back unchanged, as does every path
// when no home directory is known.
std::string expand_tilde(std::string_view path) {
    if (path == "~") return home_directory().value_or(std::string(path));
    if (path.starts_with("~/") || path.starts_with("~\\")) {
        const auto home = home_directory();
        if (!home) return std::string(path);
        // substr(2) drops the separator along with the tilde. Were it kept, the right side would
        // be rooted and the path operator would discard the home directory.
        return (std::filesystem::path(*home) / std::filesystem::path(path.substr(2))).string();
    }
    return std::string(path);
}

std::string url_host(std::string_view host) {
    const auto trimmed = sql::trim(host);
    // A colon marks an IPv6 address, so "::1" becomes "[::1]". Text already in brackets is
    // returned before the loop, which would turn its "%25" into "%2525".
    if (trimmed.starts_with('[') || trimmed.find(':') == std::string_view::npos) return std::string(trimmed);
    // A zone id ("fe80::1%eth0") must reach the URL parser as "%25eth0".
    std::string out = "[";
    for (const char c : trimmed) {
        if (c == '%') {
            out += "%25";
        } else {
            out.push_back(c);
        }
    }
    out.push_back(']');
    return out;
}

std::string percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The unsigned type keeps bytes from 0x80 up positive, so each formats as two digits: "é" in
    // UTF-8 becomes "%C3%A9".
    for (const unsigned char byte : text) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) out.push_back(static_cast<char>(byte));
        else out += fmt::format("%{:02X}", byte);
    }
    return out;
}

}  // namespace morvex::util
