// The random source behind fill_random: getrandom(2), retried after interruptions and short reads.
#include "platform/random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace morvex::platform {

Result<void> fill_random(std::span<unsigned char> out) {
    std::size_t filled = 0;
    // An empty span skips the loop and succeeds without a system call.
    while (filled < out.size()) {
        const auto got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        // Earlier rounds may already have written part of `out`, so its content counts only on
        // success.
        if (got < 0) return make_error(std::strerror(errno));
        filled += static_cast<std::size_t>(got);
    }
    return runtime::ok();
}

std::string lower_hex(std::span<const unsigned char> bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        // High half first: 0x3a gives "3" (0x3a >> 4 = 3), then "a" (0x3a & 0x0f = 10).
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

}  // namespace morvex::platform
