#include "util/redact.hpp"

#include <cstddef>
#include <utility>

#include "util/values.hpp"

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

void replace_all(std::string &text, std::string_view needle) {
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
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
