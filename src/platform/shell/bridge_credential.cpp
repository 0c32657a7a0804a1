// Making and checking the bridge credential; see bridge_credential.hpp.
#include "platform/shell/bridge_credential.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace morvex::platform::shell {

Result<std::string> new_bridge_credential() {
    std::array<unsigned char, 16> random{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks
    // again for the unfilled tail until all 16 are there.
    while (filled < random.size()) {
        const auto got = ::getrandom(random.data() + filled, random.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return make_error(std::string("no random bytes for the bridge: ") + std::strerror(errno));
        filled += static_cast<std::size_t>(got);
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string credential;
    for (const unsigned char byte : random) {
        // High half first: 0xa7 becomes "a7", so 16 bytes give 32 digits.
        credential += digits[byte >> 4];
        credential += digits[byte & 0x0f];
    }
    return credential;
}

bool is_bridge_credential(std::string_view presented, std::string_view credential) {
    if (presented.size() != credential.size()) return false;
    // Differing bits pile up over the whole length instead of returning at the first mismatch, so
    // the time taken does not show how many leading characters matched.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < credential.size(); ++i) {
        difference |= static_cast<unsigned char>(presented[i] ^ credential[i]);
    }
    return difference == 0;
}

}  // namespace morvex::platform::shell
