/*
 * Reduces a configured host to one bare name or address, or to a configuration error when it is
 * blank, contains a character the caller refuses or has whitespace inside.
 */
#include "db/server_host.hpp"

#include <fmt/format.h>

#include "db/client_errors.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db {
namespace {

// Steps by code point, not byte, so multi-byte whitespace is recognized too.
bool holds_whitespace(std::string_view text) {
    for (std::size_t at = 0; at < text.size();)
        if (util::sql::is_whitespace(util::sql::next_code_point(text, at))) return true;
    return false;
}

}  // namespace

Result<std::string> single_server_host(std::string_view configured, std::string_view refused_characters) {
    const auto host = util::sql::trim(configured);
    if (host.empty()) return configuration_error("the host is empty; give the server's name or address");
    if (host.find_first_of(refused_characters) != std::string_view::npos || holds_whitespace(host))
        return configuration_error(fmt::format("the host \"{}\" is not a single server name or address", host));
    // Strips an IPv6 literal's brackets: "[::1]" becomes "::1". The size test leaves "[]" as it is
    // rather than returning an empty host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return std::string(host.substr(1, host.size() - 2));
    return std::string(host);
}

}  // namespace morvex::db
