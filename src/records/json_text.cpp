// JSON text parsing with a nesting cap and position-only refusals; see json_text.hpp.
#include "records/json_text.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "records/exact_number.hpp"

namespace morvex::records {
namespace {

// Calls `visit` with the place of each character outside strings; it answers the place to go on
// after (its own place to take one character).
template <class Visit>
void for_each_outside_strings(std::string_view text, Visit visit) {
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
        } else {
            i = visit(i);
        }
    }
}

// Deepest nesting of arrays and objects outside strings. A malformed text may miscount; the parser
// refuses it afterwards anyway.
std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for_each_outside_strings(text, [&](std::size_t i) {
        const char c = text[i];
        if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        return i;
    });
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

bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }
bool in_number(char c) { return starts_number(c) || c == '+' || c == '.' || c == 'e' || c == 'E'; }

std::size_t digits_at(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, the JSON number grammar (nlohmann's own check
// refuses a number beyond the double's range as it parses it).
bool is_json_number_literal(std::string_view text) {
    std::size_t at = text.starts_with('-') ? 1 : 0;
    const std::size_t whole = digits_at(text, at);
    if (whole == at || (text[at] == '0' && whole > at + 1)) return false;
    at = whole;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction = digits_at(text, at + 1);
        if (fraction == at + 1) return false;
        at = fraction;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponent = digits_at(text, at);
        if (exponent == at) return false;
        at = exponent;
    }
    return at == text.size();
}

// The text with each number literal that lies beyond the double's range (nlohmann refuses those)
// written as 0, and those literals by their place among the text's numbers. Numbers are the runs
// outside strings that begin with "-" or a digit: no other JSON token holds either.
struct WideNumbers {
    std::string text;
    std::vector<std::pair<std::size_t, std::string>> literals;  // (ordinal, literal), ascending
    std::vector<std::size_t> zero_places;                       // where each literal's 0 stands in text

    // The place in the original text of a place in `text`.
    std::size_t original_place(std::size_t place) const {
        for (std::size_t at = 0; at < zero_places.size() && zero_places[at] < place; ++at)
            place += literals[at].second.size() - 1;
        return place;
    }
};

std::optional<WideNumbers> wide_numbers(std::string_view text) {
    WideNumbers found;
    std::size_t ordinal = 0;
    std::size_t copied = 0;
    for_each_outside_strings(text, [&](std::size_t i) {
        if (!starts_number(text[i])) return i;
        std::size_t end = i + 1;
        while (end < text.size() && in_number(text[end])) ++end;
        const auto literal = text.substr(i, end - i);
        if (is_json_number_literal(literal) && std::isinf(nearest_double(literal))) {
            found.text.append(text.substr(copied, i - copied));
            found.zero_places.push_back(found.text.size());
            found.text.push_back('0');
            found.literals.emplace_back(ordinal, std::string(literal));
            copied = end;
        }
        ++ordinal;
        return end - 1;
    });
    if (found.literals.empty()) return std::nullopt;
    found.text.append(text.substr(copied));
    return found;
}

// The document as nlohmann's own parser builds it (the last of repeated keys wins), with a number
// that reached the parser's float path settled by `long_numbers`; a refusal is kept, not thrown.
class DocumentBuilder {
public:
    DocumentBuilder(Json &root, LongNumbers long_numbers) : root_(root), long_numbers_(long_numbers) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put_number(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put_number(value); }
    bool number_float(Json::number_float_t value, const std::string &literal) {
        switch (long_numbers_) {
        case LongNumbers::nearest_double: return put_number(value);
        case LongNumbers::kept_whole: return put_number(number_from_literal(value, literal));
        case LongNumbers::as_written: return put_number(kept_whole_literal(literal));
        }
        return put_number(value);
    }
    // The literals that stand in the parsed text as 0, by their place among its numbers.
    void replace_numbers(const std::vector<std::pair<std::size_t, std::string>> *wide) { wide_ = wide; }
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
    std::string refusal(std::string_view text, const WideNumbers *wide = nullptr) const {
        if (out_of_range_) return "invalid JSON: a number is out of range";
        const std::size_t place = error_position_ > 0 ? error_position_ - 1 : 0;
        const auto [line, column] = line_and_column(text, wide ? wide->original_place(place) : place);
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
    bool put_number(Json value) {
        const std::size_t ordinal = numbers_++;
        if (wide_ != nullptr && next_wide_ < wide_->size() && (*wide_)[next_wide_].first == ordinal)
            return put(kept_whole_literal((*wide_)[next_wide_++].second));
        return put(std::move(value));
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
    const std::vector<std::pair<std::size_t, std::string>> *wide_ = nullptr;
    std::size_t numbers_ = 0;
    std::size_t next_wide_ = 0;
};

}  // namespace

Result<Json> parse_json_text(std::string_view text, LongNumbers long_numbers) {
    if (nesting_depth(text) > max_json_depth) {
        return make_error(fmt::format("invalid JSON: nested deeper than {} levels", max_json_depth));
    }
    Json document;
    DocumentBuilder builder(document, long_numbers);
    const auto wide = long_numbers == LongNumbers::as_written ? wide_numbers(text) : std::nullopt;
    if (wide) {
        builder.replace_numbers(&wide->literals);
        if (!Json::sax_parse(wide->text, &builder)) return make_error(builder.refusal(text, &*wide));
        return document;
    }
    if (!Json::sax_parse(text, &builder)) return make_error(builder.refusal(text));
    return document;
}

}  // namespace morvex::records
