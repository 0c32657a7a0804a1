// Import rows held as their JSON text or as documents; see import_rows.hpp.
#include "records/import_rows.hpp"

#include <algorithm>

#include "records/json_scan.hpp"
#include "records/json_text.hpp"

namespace morvex::records {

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
        // Parsed once here, so a slice cannot fail later, and dropped again: only the place is kept.
        auto row = parse_json_text(all.substr(at, *end - at), LongNumbers::kept_whole);
        if (!row) return std::move(row).error();
        if (!row->is_array()) return make_error("a row is not an array");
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
