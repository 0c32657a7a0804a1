// Pieces of URLs and connection URIs built from user input: a host as a URL names it, and
// percent-encoding. Invariant: the output holds no byte that could end or change the URL part it
// is put in.
#pragma once

#include <string>
#include <string_view>

namespace morvex::util {

// The host, trimmed; an IPv6 address in brackets, its zone id's "%" written "%25".
std::string url_host(std::string_view host);
// ASCII letters, digits and "-._~" stay; every other byte becomes "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);

}  // namespace morvex::util
