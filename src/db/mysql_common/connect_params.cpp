#include "db/mysql_common/connect_params.hpp"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "db/client_errors.hpp"
#include "db/server_host.hpp"
#include "util/sql/text_model.hpp"
#include "util/url_text.hpp"

namespace morvex::db::mysql_common {
namespace {

constexpr const char *system_root_certificates = "/etc/ssl/certs/ca-certificates.crt";

// Connector/C reads a host holding "=" or ";" as a list of connection options, "," as a list of
// hosts, "scheme://" as the name of a connection plugin to load, and braces as quoted option values;
// an empty host would mean localhost.
constexpr std::string_view characters_outside_a_host = ";=,/?#@{}";

}  // namespace

std::string_view ssl_mode_text(SslMode mode) {
    switch (mode) {
    case SslMode::Disabled: return "DISABLED";
    case SslMode::Preferred: return "PREFERRED";
    case SslMode::Required: return "REQUIRED";
    case SslMode::VerifyIdentity: return "VERIFY_IDENTITY";
    }
    return "VERIFY_IDENTITY";
}

SslMode ssl_mode_for(const records::ConnectionConfig &config, SslMode without_tls) {
    if (!config.ssl) return without_tls;
    return config.trust_server_cert ? SslMode::Required : SslMode::VerifyIdentity;
}

std::string connection_url(const records::ConnectionConfig &config, SslMode mode) {
    const std::string path = util::sql::trim(config.database).empty() ? ""
                                                                      : "/" + util::percent_encode(config.database);
    return fmt::format("mysql://{}:{}@{}:{}{}?ssl-mode={}", util::percent_encode(config.user),
                       util::percent_encode(config.password), util::url_host(config.host), config.port, path,
                       ssl_mode_text(mode));
}

std::string root_certificate_file() {
    const char *configured = std::getenv("MORVEX_MYSQL_ROOT_CERT");
    if (configured != nullptr && *configured != '\0') return configured;
    return system_root_certificates;
}

Result<ConnectParams> connect_params(const records::ConnectionConfig &config, SslMode mode) {
    const std::pair<std::string_view, std::string_view> texts[] = {{"host", config.host},
                                                                   {"user name", config.user},
                                                                   {"password", config.password},
                                                                   {"database name", config.database}};
    for (const auto &[what, text] : texts)
        if (text.find('\0') != std::string_view::npos)
            return configuration_error(fmt::format("the {} contains a NUL character (U+0000)", what));
    auto host = single_server_host(config.host, characters_outside_a_host);
    if (!host) return std::move(host).error();
    // Connector/C takes port 0 for its default port, which is not the port the user saved.
    if (config.port == 0) return configuration_error("the port is 0; give the port the server listens on");

    ConnectParams params;
    params.host = std::move(host).value();
    params.port = config.port;
    params.user = config.user;
    params.password = config.password;
    if (!util::sql::trim(config.database).empty()) params.database = config.database;
    params.mode = mode;
    if (mode == SslMode::VerifyIdentity) params.ca_file = root_certificate_file();
    return params;
}

}  // namespace morvex::db::mysql_common
