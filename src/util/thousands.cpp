// Grouped digits; see thousands.hpp.
#include "util/thousands.hpp"

namespace morvex::util {

// Copies the digits left to right, adding a comma wherever a multiple of three remain: in 12345,
// before the 3.
std::string format_thousands(std::uint64_t n) {
    const auto digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace morvex::util
