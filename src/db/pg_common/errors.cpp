#include "db/pg_common/errors.hpp"

#include <string>

#include <fmt/format.h>

namespace morvex::db::pg_common {
namespace {

std::string_view first_line(std::string_view text) {
    const auto start = text.find_first_not_of("\r\n");
    if (start == std::string_view::npos) return {};
    text.remove_prefix(start);
    return text.substr(0, text.find_first_of("\r\n"));
}

// libpq writes a server's message as "SEVERITY:  primary message" (two blanks), the severity
// possibly translated; none of its own messages has that shape.
std::string_view without_server_severity(std::string_view line) {
    const auto mark = line.find(":  ");
    if (mark == std::string_view::npos || mark == 0) return line;
    for (const char c : line.substr(0, mark))
        if (c == ' ' || c == '\t') return line;
    return line.substr(mark + 3);
}

bool has_server_severity(std::string_view line) { return without_server_severity(line).size() != line.size(); }

// The cause of the last attempt: libpq reports each address it tried as
// `connection to server at "host" (address), port N failed: cause`, possibly one after another.
std::string_view last_attempt_cause(std::string_view message) {
    constexpr std::string_view attempt = "connection to server ";
    constexpr std::string_view failed = " failed: ";
    std::string_view cause = first_line(message);
    for (std::size_t at = 0; at < message.size();) {
        auto line = message.substr(at, message.find('\n', at) - at);
        at += line.size() + 1;
        if (!line.starts_with(attempt)) continue;
        const auto mark = line.find(failed);
        if (mark == std::string_view::npos) continue;
        cause = line.substr(mark + failed.size());
        // The cause may stand on the next line when libpq put nothing after "failed:".
        if (cause.empty()) cause = first_line(message.substr(std::min(at, message.size())));
    }
    return cause;
}

Error libpq_text_error(std::string_view text) {
    const auto line = first_line(text);
    if (has_server_severity(line)) return database_error(without_server_severity(line));
    if (line.empty()) return communication_error("the server closed the connection");
    return communication_error(line);
}

}  // namespace

Error reply_error(const PGresult &reply, const PGconn &connection) {
    // Every error the server sends carries a SQLSTATE; those libpq makes up itself carry none.
    if (PQresultErrorField(&reply, PG_DIAG_SQLSTATE) != nullptr) {
        const char *primary = PQresultErrorField(&reply, PG_DIAG_MESSAGE_PRIMARY);
        return database_error(primary == nullptr ? "" : primary);
    }
    const std::string_view own = PQresultErrorMessage(&reply);
    return libpq_text_error(first_line(own).empty() ? PQerrorMessage(&connection) : own);
}

Error client_error(const PGconn &connection) { return libpq_text_error(PQerrorMessage(&connection)); }

Error connect_error(const PGconn &connection, ConnStatusType stage) {
    const auto cause = last_attempt_cause(PQerrorMessage(&connection));
    if (has_server_severity(cause)) return database_error(without_server_severity(cause));
    if (stage == CONNECTION_SSL_STARTUP) return tls_error(cause);
    if (cause.empty()) return communication_error("the connection attempt failed");
    return communication_error(cause);
}

Error nul_character_refused(std::string_view what) {
    return make_error(fmt::format(
        "The {} contains a NUL character (U+0000), which PostgreSQL does not accept in text; remove it and try "
        "again.",
        what));
}

}  // namespace morvex::db::pg_common
