// A streaming writer of compact JSON answers, and the pretty text of a parsed document. Members come
// out in the order they are written (the records' declaration order; a document's in its key order),
// floats in their shortest round-trip form, and the output is always valid UTF-8: invalid bytes in a
// text become U+FFFD rather than breaking the whole answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvex::records {

class JsonWriter {
public:
    explicit JsonWriter(std::string &out) : out_(out) {}

    JsonWriter &begin_object();
    JsonWriter &end_object();
    JsonWriter &begin_array();
    JsonWriter &end_array();
    JsonWriter &key(std::string_view name);

    JsonWriter &null();
    JsonWriter &boolean(bool value);
    JsonWriter &integer(std::int64_t value);
    JsonWriter &unsigned_integer(std::uint64_t value);
    // A member that is not finite is written as null.
    JsonWriter &number(double value);
    JsonWriter &number(float value);
    JsonWriter &string(std::string_view text);
    JsonWriter &value(const nlohmann::json &json);
    // Inserts text that is already one complete JSON value.
    JsonWriter &raw(std::string_view json_text);
    // The output, for a caller that writes one complete JSON value straight into it (a large
    // table, without a text of its own first).
    std::string &begin_raw_value();

private:
    void before_value();

    std::string &out_;
    // Whether the next value or key follows a sibling. A container's end is itself a value of its
    // parent, so one flag serves every depth and no stack of open containers is needed.
    bool need_comma_ = false;
};

// The document laid out for reading: each array element and object member on a line of its own,
// indented two blanks a level, ": " after each key, empty containers as [] and {}. Keys come in the
// document's own order (bytewise for nlohmann::json), numbers as the answers write them.
std::string pretty_json_text(const nlohmann::json &document);

// Appends `text` as a JSON string literal (quotes included).
void append_json_string(std::string &out, std::string_view text);
// The same for a text known to be valid UTF-8 (scan_text said so), which is then not checked again.
void append_valid_json_string(std::string &out, std::string_view valid_utf8);

// What a text needs on its way into a JSON string literal.
enum class TextShape {
    plain,          // valid UTF-8 with nothing to escape: it goes between the quotes as it is
    needs_escapes,  // valid UTF-8 with quotes, backslashes or control characters
    invalid_utf8,
};
TextShape scan_text(std::string_view text);
// The text with each byte that starts no valid UTF-8 sequence replaced by U+FFFD, as the answers
// write it; a valid text comes back unchanged.
std::string with_valid_utf8(std::string text);

}  // namespace morvex::records
