// Import rows held as their JSON text or as documents; see import_rows.hpp.
#include "records/import_rows.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "records/json_scan.hpp"
#include "records/json_text.hpp"

namespace morvex::records {
namespace {

// Reads a value and keeps nothing of it but how deep it nests, so that checking a row costs its
// reading and none of a document's building.
class DepthOnly {
public:
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string &) { return true; }
    bool string(std::string &) { return true; }
    bool binary(Json::binary_t &) { return true; }
    bool key(std::string &) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const Json::exception &) { return false; }

private:
    bool open() {
        deepest_ = std::max(deepest_, ++depth_);
        return deepest_ <= max_json_depth;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    std::size_t deepest_ = 0;
};

// A row's text is one JSON array that parse_json_text takes; a refusal is its own, word for word,
// since a text the reading above refuses is handed to it for the message.
Result<void> check_row(std::string_view text) {
    DepthOnly reader;
    if (Json::sax_parse(text, &reader) && text.front() == '[') return runtime::ok();
    auto row = parse_json_text(text, LongNumbers::kept_whole);
    if (!row) return std::move(row).error();
    if (!row->is_array()) return make_error("a row is not an array");
    return runtime::ok();
}

bool in_range(std::string_view text, std::size_t at, unsigned char low, unsigned char high) {
    if (at >= text.size()) return false;
    const auto byte = static_cast<unsigned char>(text[at]);
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence of two or more bytes at `at`; 0 for none.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const auto continued = [&](std::size_t count) {
        for (std::size_t k = 1; k <= count; ++k)
            if (!in_range(text, at + k, 0x80, 0xBF)) return std::size_t{0};
        return count + 1;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return continued(1);
    if (lead == 0xE0) return in_range(text, at + 1, 0xA0, 0xBF) ? continued(2) : 0;
    if (lead == 0xED) return in_range(text, at + 1, 0x80, 0x9F) ? continued(2) : 0;
    if (lead >= 0xE1 && lead <= 0xEF) return continued(2);
    if (lead == 0xF0) return in_range(text, at + 1, 0x90, 0xBF) ? continued(3) : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return continued(3);
    if (lead == 0xF4) return in_range(text, at + 1, 0x80, 0x8F) ? continued(3) : 0;
    return 0;
}

// The end of the JSON string whose quote is at `at`, when every JSON reader takes it: well-formed
// UTF-8, no control character, escapes of the known kinds with surrogates in pairs.
std::optional<std::size_t> plain_string_end(std::string_view text, std::size_t at) {
    for (std::size_t k = at + 1; k < text.size();) {
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte == '"') return k + 1;
        if (byte < 0x20) return std::nullopt;
        if (byte >= 0x80) {
            const std::size_t length = utf8_sequence(text, k);
            if (length == 0) return std::nullopt;
            k += length;
        } else if (byte != '\\') {
            ++k;
        } else if (k + 1 < text.size() && std::string_view(R"("\/bfnrt)").find(text[k + 1]) != std::string_view::npos) {
            k += 2;
        } else {
            const auto code = json_unicode_escape(text, k);
            if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return std::nullopt;
            k += 6;
            if (*code >= 0xD800 && *code <= 0xDBFF) {
                const auto low = json_unicode_escape(text, k);
                if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                k += 6;
            }
        }
    }
    return std::nullopt;
}

// The end of a row of texts and nulls alone starting at `at`, for which the full reading below would
// say yes; none for any other row (the full reading then judges it), so the two always agree.
std::optional<std::size_t> plain_row_end(std::string_view text, std::size_t at) {
    if (text[at] != '[') return std::nullopt;
    std::size_t k = skip_json_whitespace(text, at + 1);
    if (k < text.size() && text[k] == ']') return k + 1;
    while (k < text.size()) {
        if (text[k] == '"') {
            const auto end = plain_string_end(text, k);
            if (!end) return std::nullopt;
            k = *end;
        } else if (text.substr(k, 4) == "null") {
            k += 4;
        } else {
            return std::nullopt;
        }
        k = skip_json_whitespace(text, k);
        if (k >= text.size()) return std::nullopt;
        if (text[k] == ']') return k + 1;
        if (text[k] != ',') return std::nullopt;
        k = skip_json_whitespace(text, k + 1);
    }
    return std::nullopt;
}

}  // namespace

ImportRows::ImportRows(std::vector<Row> rows) : documents_(std::make_shared<const std::vector<Row>>(std::move(rows))) {}

Result<ImportRows> ImportRows::from_array_text(std::string text) {
    auto held = std::make_shared<Text>();
    const std::string_view all = text;
    std::size_t at = skip_json_whitespace(all, 0);
    if (at >= all.size() || all[at] != '[') return make_error("the rows are not an array");
    at = skip_json_whitespace(all, at + 1);
    while (at < all.size() && all[at] != ']') {
        // Read once here, so a slice cannot fail later; only the place is kept. Most rows of an
        // import are texts and nulls, read at a fraction of the full reading's cost.
        auto end = plain_row_end(all, at);
        if (!end) {
            end = json_value_end(all, at);
            if (!end) return make_error("the rows end early");
            auto checked = check_row(all.substr(at, *end - at));
            if (!checked) return std::move(checked).error();
        }
        held->rows.emplace_back(at, *end);
        at = skip_json_whitespace(all, *end);
        if (at >= all.size() || all[at] != ',') break;
        at = skip_json_whitespace(all, at + 1);
        if (at < all.size() && all[at] == ']') return make_error("the rows end in a comma");
    }
    if (at >= all.size() || all[at] != ']' || skip_json_whitespace(all, at + 1) != all.size())
        return make_error("the rows are not one array");
    held->text = std::move(text);
    ImportRows rows;
    rows.text_ = std::move(held);
    return rows;
}

std::size_t ImportRows::size() const {
    if (text_) return text_->rows.size();
    return documents_ ? documents_->size() : 0;
}

std::vector<ImportRows::Row> ImportRows::slice(std::size_t first, std::size_t count) const {
    const std::size_t end = std::min(size(), first + std::min(count, size()));
    if (first >= end) return {};
    if (!text_) {
        return std::vector<Row>(documents_->begin() + static_cast<std::ptrdiff_t>(first),
                                documents_->begin() + static_cast<std::ptrdiff_t>(end));
    }
    std::vector<Row> rows;
    rows.reserve(end - first);
    const std::string_view all = text_->text;
    for (std::size_t r = first; r < end; ++r) {
        const auto [begin, stop] = text_->rows[r];
        auto row = parse_json_text(all.substr(begin, stop - begin), LongNumbers::kept_whole);
        rows.emplace_back(std::move(row->get_ref<Json::array_t &>()));
    }
    return rows;
}

std::optional<std::string_view> ImportRows::row_text(std::size_t index) const {
    if (!text_) return std::nullopt;
    const auto [begin, end] = text_->rows[index];
    return std::string_view(text_->text).substr(begin, end - begin);
}

}  // namespace morvex::records
