// Making and checking the bridge credential; see bridge_credential.hpp.
#include "shell/bridge_credential.hpp"

#include <array>
#include <cstddef>

#include "platform/random_bytes.hpp"

namespace morvex::shell {

Result<std::string> new_bridge_credential() {
    std::array<unsigned char, 16> random{};
    // A failed fill ends here with an error, so the zeroed array is never encoded and handed out
    // as a credential.
    if (auto filled = platform::fill_random(random); !filled)
        return make_error("no random bytes for the bridge: " + filled.message());
    return platform::lower_hex(random);
}

bool is_bridge_credential(std::string_view presented, std::string_view credential) {
    // Needed before the loop, which indexes both texts by the credential's length.
    if (presented.size() != credential.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < credential.size(); ++i) {
        // OR keeps every differing bit: '3' (0x33) against '1' (0x31) leaves 0x02, which later
        // equal pairs cannot clear.
        difference |= static_cast<unsigned char>(presented[i] ^ credential[i]);
    }
    return difference == 0;
}

}  // namespace morvex::shell
