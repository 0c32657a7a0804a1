#include "db/pg_common/connect_params.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "db/pg_common/errors.hpp"
#include "db/pg_common/session_settings.hpp"
#include "db/server_host.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"
#include "util/url_text.hpp"

namespace morvex::db::pg_common {
namespace {

constexpr const char *system_root_certificates = "/etc/ssl/certs/ca-certificates.crt";
// libpq checks the server's certificate whenever a root certificate file exists, by default
// ~/.postgresql/root.crt. Under prefer and require it must not (a failed check would refuse the
// connection, or under prefer quietly fall back to plain text), so they name a file that cannot exist.
constexpr const char *no_root_certificates = "/dev/null/no-root-certificates";

// The host as libpq takes it. An empty host would make libpq use the local socket, and skip TLS with it.
Result<std::string> libpq_host(std::string_view configured) { return single_server_host(configured, "/?#@,"); }

}  // namespace

std::string_view sslmode_text(SslMode mode) {
    switch (mode) {
    case SslMode::Disable: return "disable";
    case SslMode::Prefer: return "prefer";
    case SslMode::Require: return "require";
    case SslMode::VerifyFull: return "verify-full";
    }
    return "verify-full";
}

SslMode sslmode_for(const records::ConnectionConfig &config, SslMode without_tls) {
    if (!config.ssl) return without_tls;
    return config.trust_server_cert ? SslMode::Require : SslMode::VerifyFull;
}

std::string default_database(const records::ConnectionConfig &config, std::string_view fallback) {
    if (util::sql::trim(config.database).empty()) return std::string(fallback);
    return config.database;
}

std::string connection_url(const records::ConnectionConfig &config, std::string_view database, SslMode mode) {
    const std::string path = util::sql::trim(database).empty() ? "" : "/" + util::percent_encode(database);
    return fmt::format("postgres://{}:{}@{}:{}{}?sslmode={}", util::percent_encode(config.user),
                       util::percent_encode(config.password), util::url_host(config.host), config.port, path,
                       sslmode_text(mode));
}

std::string root_certificate_file() {
    const char *configured = std::getenv("MORVEX_PG_ROOT_CERT");
    if (configured != nullptr && *configured != '\0') return configured;
    return system_root_certificates;
}

std::string root_certificate_setting(SslMode mode) {
    return mode == SslMode::VerifyFull ? root_certificate_file() : no_root_certificates;
}

Result<ConnectParams> connect_params(const records::ConnectionConfig &config, std::string_view database, SslMode mode) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {"host", config.host}, {"user name", config.user}, {"password", config.password}, {"database name", database}};
    for (const auto &[what, text] : texts)
        if (util::holds_nul(text))
            return configuration_error(fmt::format("the {} contains a NUL character (U+0000)", what));
    auto host = libpq_host(config.host);
    if (!host) return std::move(host).error();

    ConnectParams params;
    auto add = [&params](std::string keyword, std::string value) {
        params.keywords.emplace_back(std::move(keyword), std::move(value));
    };
    add("host", std::move(host).value());
    add("port", std::to_string(config.port));
    add("user", config.user);
    add("password", config.password);
    add("dbname", std::string(database));
    add("sslmode", std::string(sslmode_text(mode)));
    add("sslrootcert", root_certificate_setting(mode));
    add("gssencmode", "disable");
    add(std::string(session_client_encoding.name), std::string(session_client_encoding.value));
    add("options", session_options());
    // A server that vanished (a cut network, a host gone) while a call waits for its answer ends
    // the call with an error within about a minute instead of never: keepalive probes after 30 s
    // of silence, one every 10 s, three unanswered; data the server never acknowledges, 60 s.
    // A statement that merely runs long is never cut short, since the server answers the probes.
    add("keepalives", "1");
    add("keepalives_idle", "30");
    add("keepalives_interval", "10");
    add("keepalives_count", "3");
    add("tcp_user_timeout", "60000");
    return params;
}

}  // namespace morvex::db::pg_common
