/*
 * Turns a connection record into a ClientConfig and renders such a config as one section of
 * FreeTDS configuration text. mssql_client_config settles the default database and the encryption
 * flags; freetds_conf_section later reads those flags with the host, port and handshake bound.
 * User, password and database are not written into the section.
 */
#include "db/mssql/client_config.hpp"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {
namespace {

// db-lib reads a configuration line into a 256-byte buffer (the rest would become a line of its
// own), ends a value at ";" or "#", and folds runs of white space into one blank.
constexpr std::size_t longest_conf_line = 254;

bool fits_one_conf_line(std::string_view key, std::string_view value) {
    // The tab, key and " = " count too: for "host" they take 8 bytes, which leaves 246 for the
    // value.
    if (fmt::format("\t{} = {}", key, value).size() > longest_conf_line) return false;
    return std::none_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == ';' || c == '#' || c == ' ';
    });
}

}  // namespace

ClientConfig mssql_client_config(const records::ConnectionConfig &config) {
    ClientConfig client;
    client.host = config.host;
    client.port = config.port;
    client.login_database = util::sql::trim(config.database).empty() ? std::string("master") : config.database;
    client.user = config.user;
    client.password = config.password;
    client.encrypt = config.ssl;
    // Certificate checking needs encryption, so it stays off whenever ssl is off.
    client.validate_certificate = config.ssl && !config.trust_server_cert;
    return client;
}

std::string limit_text(std::chrono::milliseconds limit) {
    // Whole seconds are shown as such: 30000 gives "30s", 1500 gives "1500ms".
    if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
    return fmt::format("{}ms", limit.count());
}

std::string connect_host(const ClientConfig &config) { return config.host == "." ? "localhost" : config.host; }

Result<std::string> freetds_conf_section(const ClientConfig &config, std::string_view name) {
    auto host = connect_host(config);
    // Tested after "." has become "localhost", so the text checked is the text written.
    if (host.empty() || !fits_one_conf_line("host", host)) {
        return make_error("TCP connect failed: could not resolve to any address");
    }
    std::string section = fmt::format("[{}]\n", name);
    section += fmt::format("\thost = {}\n\tport = {}\n", host, config.port);
    section += fmt::format("\tencryption = {}\n", config.encrypt ? "require" : "request");
    if (config.validate_certificate) section += "\tca file = system\n";
    section += "\ttds version = 7.4\n\tclient charset = UTF-8\n\ttext size = 0\n";
    section += fmt::format("\tconnect timeout = {}\n", config.handshake_bound.count());
    return section;
}

}  // namespace morvex::db::mssql
