// The answer of saving a connection: whether each credential now lives in the OS credential store.
// A credential that was given and is not there was not kept, so the user must type it again.
#pragma once

#include <string_view>
#include <tuple>

#include "records/json_read.hpp"

namespace morvex::records {

struct SavedCredentials {
    bool password_in_keychain = false;
    bool ssh_password_in_keychain = false;

    friend bool operator==(const SavedCredentials &, const SavedCredentials &) = default;

    static constexpr std::string_view json_name = "SavedCredentials";
    static constexpr auto json_fields() {
        return std::tuple{field("password_in_keychain", &SavedCredentials::password_in_keychain),
                          field("ssh_password_in_keychain", &SavedCredentials::ssh_password_in_keychain)};
    }
};

}  // namespace morvex::records
