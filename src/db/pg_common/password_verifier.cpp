// The client-side password verifier; see password_verifier.hpp.
#include "db/pg_common/password_verifier.hpp"

#include <memory>
#include <string_view>

#include <libpq-fe.h>

#include "db/pg_common/connection.hpp"

namespace morvex::db::pg_common {
namespace {

struct FreeDeleter {
    void operator()(char *text) const noexcept { PQfreemem(text); }
};

// libpq makes a verifier only through a connection object, but once told the algorithm it sends
// nothing through it and uses it for its error message alone. A handle whose parameters libpq
// refused is such an object that never opened a socket.
ConnectionHandle unconnected_handle() {
    const char *keywords[] = {"morvex_never_connects", nullptr};
    const char *values[] = {"", nullptr};
    return ConnectionHandle(PQconnectStartParams(keywords, values, 0));
}

std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

}  // namespace

Result<std::string> password_verifier(const std::string &password, const std::string &role,
                                      const std::string &algorithm) {
    const auto handle = unconnected_handle();
    if (!handle) return make_error("out of memory");
    std::unique_ptr<char, FreeDeleter> verifier(
        PQencryptPasswordConn(handle.get(), password.c_str(), role.c_str(), algorithm.c_str()));
    if (!verifier) return make_error("could not hash the password: " + first_line(PQerrorMessage(handle.get())));
    return std::string(verifier.get());
}

}  // namespace morvex::db::pg_common
