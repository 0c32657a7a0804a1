// URL pieces; see url_text.hpp. Invariant: pure, and no input throws.
#include "util/url_text.hpp"

#include <fmt/format.h>

#include "util/sql/text_model.hpp"

namespace morvex::util {

std::string url_host(std::string_view host) {
    const auto trimmed = sql::trim(host);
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
