// A saved connection as the user defined it: read from the connect, test and save commands and from
// "connections.json", written back in answers and to the store. The field list's order is the
// array form's order and the written order; both passwords stay out of every refusal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "records/enums.hpp"
#include "records/json_read.hpp"

namespace morvex::records {

struct ConnectionConfig {
    std::string id;
    std::string name;
    DbType db_type = DbType::Postgres;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::string database;
    std::string color;
    bool ssl = false;
    bool trust_server_cert = false;
    std::optional<std::string> group;
    bool ssh_enabled = false;
    std::string ssh_host;
    std::uint16_t ssh_port = 22;
    std::string ssh_user;
    std::string ssh_password;
    std::string ssh_key_path;
    SshAuthMethod ssh_auth_method = SshAuthMethod::Password;
    bool ssh_prompt_passphrase = false;

    friend bool operator==(const ConnectionConfig &, const ConnectionConfig &) = default;

    static constexpr std::string_view json_name = "ConnectionConfig";
    static constexpr auto json_fields() {
        using C = ConnectionConfig;
        return std::tuple{
            field("id", &C::id),
            field("name", &C::name),
            field("db_type", &C::db_type),
            field("host", &C::host),
            field("port", &C::port),
            field("user", &C::user),
            secret_field("password", &C::password),
            field("database", &C::database),
            field("color", &C::color),
            field("ssl", &C::ssl),
            // Everything below may be left off the end of the array form.
            defaulted("trust_server_cert", &C::trust_server_cert, [] { return false; }),
            defaulted("group", &C::group, [] { return std::optional<std::string>{}; }),
            defaulted("ssh_enabled", &C::ssh_enabled, [] { return false; }),
            defaulted("ssh_host", &C::ssh_host, [] { return std::string{}; }),
            defaulted("ssh_port", &C::ssh_port, [] { return std::uint16_t{22}; }),
            defaulted("ssh_user", &C::ssh_user, [] { return std::string{}; }),
            secret_defaulted("ssh_password", &C::ssh_password, [] { return std::string{}; }),
            defaulted("ssh_key_path", &C::ssh_key_path, [] { return std::string{}; }),
            defaulted("ssh_auth_method", &C::ssh_auth_method, [] { return SshAuthMethod::Password; }),
            defaulted("ssh_prompt_passphrase", &C::ssh_prompt_passphrase, [] { return false; }),
        };
    }
};

// The store's document value of a connection, before the store adds its keychain flags.
Json serialize(const ConnectionConfig &config);

}  // namespace morvex::records
