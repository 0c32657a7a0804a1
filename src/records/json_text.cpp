// JSON text parsing with a nesting cap and position-only refusals; see json_text.hpp.
#include "records/json_text.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "records/exact_number.hpp"

namespace morvex::records {
namespace {

// Deepest nesting of arrays and objects outside strings. A malformed text may miscount; the parser
// refuses it afterwards anyway.
std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Line and column (both from 1) of the byte at `offset`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return {line, offset - line_start + 1};
}

// The document as nlohmann's own parser builds it (the last of repeated keys wins), with a number
// that reached the parser's float path settled by `long_numbers`; a refusal is kept, not thrown.
class DocumentBuilder {
public:
    DocumentBuilder(Json &root, LongNumbers long_numbers) : root_(root), long_numbers_(long_numbers) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const std::string &literal) {
        return put(long_numbers_ == LongNumbers::kept_whole ? number_from_literal(value, literal) : Json(value));
    }
    bool string(std::string &value) { return put(std::move(value)); }
    bool binary(Json::binary_t &value) { return put(std::move(value)); }
    bool start_object(std::size_t) {
        open_.push_back(&place(Json::object()));
        return true;
    }
    bool key(std::string &name) {
        key_ = std::move(name);
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(&place(Json::array()));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string &, const Json::exception &error) {
        out_of_range_ = dynamic_cast<const Json::out_of_range *>(&error) != nullptr;
        error_position_ = position;
        return false;
    }

    // After a refused parse: the refusal's text, naming a position only.
    std::string refusal(std::string_view text) const {
        if (out_of_range_) return "invalid JSON: a number is out of range";
        const auto [line, column] = line_and_column(text, error_position_ > 0 ? error_position_ - 1 : 0);
        return fmt::format("invalid JSON at line {} column {}", line, column);
    }

private:
    // A container's members are added only while it is the innermost open one, so the pointers to
    // the open containers stay valid.
    Json &place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return root_;
        }
        Json &parent = *open_.back();
        if (parent.is_array()) {
            parent.get_ref<Json::array_t &>().push_back(std::move(value));
            return parent.back();
        }
        Json &member = parent.get_ref<Json::object_t &>()[key_];
        member = std::move(value);
        return member;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }

    Json &root_;
    LongNumbers long_numbers_;
    std::vector<Json *> open_;
    std::string key_;
    bool out_of_range_ = false;
    std::size_t error_position_ = 0;
};

}  // namespace

Result<Json> parse_json_text(std::string_view text, LongNumbers long_numbers) {
    if (nesting_depth(text) > max_json_depth) {
        return make_error(fmt::format("invalid JSON: nested deeper than {} levels", max_json_depth));
    }
    Json document;
    DocumentBuilder builder(document, long_numbers);
    if (!Json::sax_parse(text, &builder)) return make_error(builder.refusal(text));
    return document;
}

}  // namespace morvex::records
