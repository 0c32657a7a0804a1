#include "util/redact.hpp"

#include <cctype>
#include <cstddef>
#include <utility>

#include "util/url_text.hpp"

namespace morvex::util {
namespace {

constexpr std::string_view hidden = "****";

// Unicode scalar values of valid UTF-8: every byte that does not continue a sequence.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (const unsigned char byte : text)
        if ((byte & 0xC0) != 0x80) ++count;
    return count;
}

// Letters and digits of ASCII, and every byte of a multi-byte UTF-8 sequence. "_" separates: a
// password inside a name such as db_<password> stands there as a value of its own.
bool is_word_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) != 0;
}

// Whether the byte at `at` joins the word that ends (step -1) or starts (step +1) next to it: a word
// byte, or a "." between word bytes, as in org.apache.cassandra.auth.
bool joins_word(std::string_view text, std::ptrdiff_t at, std::ptrdiff_t step) {
    const auto inside = [&](std::ptrdiff_t i) { return i >= 0 && i < static_cast<std::ptrdiff_t>(text.size()); };
    if (!inside(at)) return false;
    if (is_word_byte(text[static_cast<std::size_t>(at)])) return true;
    return text[static_cast<std::size_t>(at)] == '.' && inside(at + step) &&
           is_word_byte(text[static_cast<std::size_t>(at + step)]);
}

// Whether the needle at `at` is part of a longer word, where it is not a password standing as a
// value: only the needle's own word ends can join its neighbours.
bool inside_word(std::string_view text, std::size_t at, std::string_view needle) {
    const auto start = static_cast<std::ptrdiff_t>(at);
    const auto end = static_cast<std::ptrdiff_t>(at + needle.size());
    return (is_word_byte(needle.front()) && joins_word(text, start - 1, -1)) ||
           (is_word_byte(needle.back()) && joins_word(text, end, +1));
}

void replace_all(std::string &text, std::string_view needle) {
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        if (at < from || inside_word(text, at, needle)) continue;
        out.append(text, from, at - from);
        out += hidden;
        from = at + needle.size();
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

void hide(std::string &message, std::string_view password) {
    // Short passwords would blank out ordinary words of the message.
    if (scalar_count(password) < 3) return;
    replace_all(message, password);
    const auto encoded = percent_encode(password);
    if (encoded != password) replace_all(message, encoded);
}

}  // namespace

std::string redact_passwords(std::string_view message, const records::ConnectionConfig &config) {
    std::string text(message);
    hide(text, config.password);
    hide(text, config.ssh_password);
    return text;
}

std::string redact_password(std::string_view message, std::string_view password) {
    std::string text(message);
    hide(text, password);
    return text;
}

}  // namespace morvex::util
