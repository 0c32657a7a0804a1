/*
 * Splits a "host:port" text at its colon, or after the closing bracket for an IPv6 address, and
 * gives one refusal for every malformed text.
 */
#include "db/cassandra/cql/contact_point.hpp"

#include <charconv>

#include <fmt/format.h>

namespace morvex::db::cassandra::cql {

Result<ContactPoint> parse_contact_point(std::string_view text) {
    const auto refuse = [text] {
        return make_error(fmt::format("The Cassandra contact point '{}' is not of the form host:port", text));
    };
    std::string_view host;
    std::string_view port;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        // In "[::1]:9042" the bracket closes at 4, so the host is "::1" and the port starts at 6;
        // "[::1]" alone is refused here.
        if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return refuse();
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.find(':');
        // A second colon means an IPv6 address without brackets, where the start of the port would
        // be unclear.
        if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return refuse();
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    std::uint16_t number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // A port such as 65536 fails as out of range for 16 bits, and "9042x" fails because the parse
    // stops before the end.
    if (host.empty() || host.find('\0') != std::string_view::npos || port.empty() || error != std::errc{} ||
        end != port.data() + port.size()) {
        return refuse();
    }
    return ContactPoint{std::string(host), number, std::string(text)};
}

}  // namespace morvex::db::cassandra::cql
