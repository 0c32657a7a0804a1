// db-lib's process-wide state, set up once: the library, one error and one message handler that
// route each report to the exchange it belongs to, and the private freetds.conf (the only place
// db-lib takes per-connection TLS and address settings from) in a directory of this process alone.
// Invariant: a report reaches the Diagnostics attached to its DBPROCESS, else the ones the calling
// thread opened a scope for (a login, before the DBPROCESS is handed out), else nowhere; the
// handlers never return INT_EXIT, which would make db-lib end the process.
#pragma once

#include <optional>
#include <string>

#include <sybdb.h>
#include <sybfront.h>

#include "db/mssql/client_config.hpp"
#include "db/mssql/client_error.hpp"

namespace morvex::db::mssql {

// What db-lib and the server reported during one exchange or one login.
struct Diagnostics {
    std::optional<ClientError> failure;          // the first failure: what fails the exchange
    int failure_code = 0;                        // db-lib's code of that failure; 0 for the server's
    std::optional<std::string> connect_failure;  // login only: the TCP connect's text
    bool timed_out = false;                      // login only: the handshake bound expired
    // Set by the interrupt check of a cancelled exchange: the wait db-lib now gives up is answered
    // with INT_TIMEOUT, on which db-lib sends the TDS attention and reads on to its acknowledgement.
    bool attention_wanted = false;

    void clear() { *this = Diagnostics{}; }
    void server_message(int number, int state, int severity, const char *text, const char *server,
                        const char *procedure, int line);
    // db-lib's answer to the report: INT_TIMEOUT for the wait a cancel gave up, else INT_CANCEL.
    int client_error(int code, const char *text, const char *system_text);
};

// The kind of a db-lib error code.
ClientErrorKind dblib_error_kind(int code);

// A server's message as the client renders it: "Token error: '{}' on server {} executing {} on
// line {} (code: {}, state: {}, class: {})".
std::string server_error_text(int number, int state, int severity, std::string_view text, std::string_view server,
                              std::string_view procedure, int line);

// Routes the calling thread's reports without an attached DBPROCESS to `diagnostics` while it lives.
class DiagnosticsScope {
public:
    explicit DiagnosticsScope(Diagnostics &diagnostics);
    ~DiagnosticsScope();
    DiagnosticsScope(const DiagnosticsScope &) = delete;
    DiagnosticsScope &operator=(const DiagnosticsScope &) = delete;

private:
    Diagnostics *previous_;
};

void attach_diagnostics(DBPROCESS &process, Diagnostics &diagnostics);

// Sets db-lib up on first use and answers the name of a freetds.conf section for `config`'s
// settings, writing it first when no earlier connection used the same ones. Fails with the texts of
// freetds_conf_section, or when the private file cannot be written.
Result<std::string> freetds_server_name(const ClientConfig &config);

}  // namespace morvex::db::mssql
