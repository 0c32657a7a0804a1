// Import rows held as their JSON text or as documents; see import_rows.hpp.
#include "records/import_rows.hpp"

#include <algorithm>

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

}  // namespace

ImportRows::ImportRows(std::vector<Row> rows) : documents_(std::make_shared<const std::vector<Row>>(std::move(rows))) {}

Result<ImportRows> ImportRows::from_array_text(std::string text) {
    auto held = std::make_shared<Text>();
    const std::string_view all = text;
    std::size_t at = skip_json_whitespace(all, 0);
    if (at >= all.size() || all[at] != '[') return make_error("the rows are not an array");
    at = skip_json_whitespace(all, at + 1);
    while (at < all.size() && all[at] != ']') {
        const auto end = json_value_end(all, at);
        if (!end) return make_error("the rows end early");
        // Read once here, so a slice cannot fail later; only the place is kept.
        auto checked = check_row(all.substr(at, *end - at));
        if (!checked) return std::move(checked).error();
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
