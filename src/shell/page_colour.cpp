// See page_colour.hpp. Engines serialise an opaque computed colour as "rgb(r, g, b)" and any other as
// "rgba(r, g, b, a)": a translucent page background would show the desktop through the window, so
// only the first form is read.
#include "shell/page_colour.hpp"

#include <charconv>

namespace morvex::shell {

namespace {

void skip_blanks(std::string_view &text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
}

bool take(std::string_view &text, std::string_view expected) {
    skip_blanks(text);
    if (!text.starts_with(expected)) return false;
    text.remove_prefix(expected.size());
    return true;
}

std::optional<unsigned char> take_channel(std::string_view &text) {
    skip_blanks(text);
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || value > 255) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return static_cast<unsigned char>(value);
}

}  // namespace

std::optional<Rgba> parse_computed_colour(std::string_view text) {
    if (!take(text, "rgb(")) return std::nullopt;
    const auto red = take_channel(text);
    if (!red || !take(text, ",")) return std::nullopt;
    const auto green = take_channel(text);
    if (!green || !take(text, ",")) return std::nullopt;
    const auto blue = take_channel(text);
    if (!blue) return std::nullopt;
    if (!take(text, ")")) return std::nullopt;
    skip_blanks(text);
    if (!text.empty()) return std::nullopt;
    return Rgba{*red, *green, *blue, 0xFF};
}

}  // namespace morvex::shell
