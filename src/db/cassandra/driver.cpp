// CassandraDriver's construction: the contact point and session options from the connection's
// settings, then the session. Invariant: an IPv6 host is bracketed once before its port.
#include "db/cassandra/driver.hpp"

#include <fmt/format.h>

#include "util/sql/text_model.hpp"

namespace morvex::db::cassandra {

std::string contact_point_text(const records::ConnectionConfig &config) {
    const auto host = util::sql::trim(config.host);
    // An IPv6 address is written in brackets before its port; one already bracketed stays as it is.
    if (host.find(':') != std::string_view::npos && !host.starts_with('['))
        return fmt::format("[{}]:{}", host, config.port);
    return fmt::format("{}:{}", host, config.port);
}

cql::SessionOptions session_options(const records::ConnectionConfig &config) {
    cql::SessionOptions options;
    options.contact_point = contact_point_text(config);
    if (!config.user.empty()) options.credentials = cql::Credentials{config.user, config.password};
    return options;
}

Task<SharedDriver> CassandraDriver::connect(const records::ConnectionConfig &config) {
    auto connecting = connect_with(session_options(config));
    auto driver = co_await std::move(connecting);
    if (!driver) co_return std::move(driver).error();
    co_return SharedDriver(std::move(driver).value());
}

Task<std::shared_ptr<CassandraDriver>> CassandraDriver::connect_with(cql::SessionOptions options) {
    auto connecting = cql::CqlSession::connect(std::move(options));
    auto session = co_await std::move(connecting);
    if (!session) co_return std::move(session).error();
    co_return std::make_shared<CassandraDriver>(std::move(session).value());
}

}  // namespace morvex::db::cassandra
