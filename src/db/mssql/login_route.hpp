// Refusing a server's routing answer to the login. db-lib follows such an answer inside dbopen:
// it closes the connection, looks the named host up and connects to it at the named port, with the
// same login and password. While a RefusedLoginRoute lives on a thread, db-lib's look-up of a routed
// host on that thread resolves nothing and every connect after it fails on the spot, so nothing
// (not even a name look-up) goes to the address the server named; the refusal keeps that address.
// Invariant: only db-lib's rerouting looks a host up through the wrapped call (its first look-up
// happens inside its own configuration code), so a login that was not routed is never touched.
#pragma once

#include <optional>
#include <string>

namespace morvex::db::mssql {

class RefusedLoginRoute {
public:
    RefusedLoginRoute();
    ~RefusedLoginRoute();
    RefusedLoginRoute(const RefusedLoginRoute &) = delete;
    RefusedLoginRoute &operator=(const RefusedLoginRoute &) = delete;

    // "host:port" as the server named it, once db-lib set out to follow a route.
    std::optional<std::string> address() const;

    // db-lib's side, through the link-time wrappers: the routed host, and the port it connects at.
    void routed_to(std::string host) { host_ = std::move(host); }
    bool routed() const { return host_.has_value(); }
    void connecting_at(unsigned int port) { port_ = port; }

private:
    std::optional<std::string> host_;
    std::optional<unsigned int> port_;
    RefusedLoginRoute *previous_;
};

}  // namespace morvex::db::mssql
