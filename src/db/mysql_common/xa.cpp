/*
 * Recovers the xid of a script's XA START from the statement's tokens and uses it to end the
 * branch that the session still holds. started_xid walks the tokens and turns each literal into
 * raw bytes through xid_part; xid_sql writes those bytes back as literals that read the same in
 * either backslash mode. end_xa_branch joins the two: it sends XA END and then XA ROLLBACK, and
 * asks XA RECOVER only when the roll-back failed and the branch may be prepared. Server errors are
 * told apart by the code at the start of their message.
 */
#include "db/mysql_common/xa.hpp"

#include <algorithm>
#include <charconv>
#include <variant>

#include <fmt/format.h>

#include "db/client_errors.hpp"
#include "util/hex.hpp"
#include "util/sql/code_tokens.hpp"

namespace morvex::db::mysql_common {
namespace {

using util::sql::CodeScanner;
using util::sql::CodeToken;

// What the server stores for the character after a backslash in a string literal; "\%" and "\_"
// keep their backslash.
std::string escaped(char c) {
    switch (c) {
    case '0': return std::string(1, '\0');
    case 'b': return "\b";
    case 'n': return "\n";
    case 'r': return "\r";
    case 't': return "\t";
    case 'Z': return "\x1a";
    case '%': return "\\%";
    case '_': return "\\_";
    default: return std::string(1, c);
    }
}

// The bytes of a '...' or "..." literal as written (its quotes included).
std::string string_literal_bytes(std::string_view literal, Backslashes backslashes) {
    // The opening quote decides which character ends the literal, so the text must not be empty.
    // The other kind of quote is an ordinary byte inside it.
    const char quote = literal.front();
    std::string bytes;
    for (std::size_t i = 1; i < literal.size(); ++i) {
        const char c = literal[i];
        // The character after the backslash is consumed here, so an escaped quote never reaches
        // the test for the closing one. Without escape mode the backslash is a byte like the rest.
        if (c == '\\' && backslashes == Backslashes::escape && i + 1 < literal.size()) {
            bytes += escaped(literal[++i]);
        } else if (c == quote) {
            // A doubled quote stands for one: 'it''s' gives it's. A single one closes the literal.
            if (i + 1 >= literal.size() || literal[i + 1] != quote) break;
            bytes += quote;
            ++i;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

// Turns the digits from parse_hex_literal into bytes, two at a time: 4a gives 4 * 16 + 10 = 74,
// the letter J. The nibble arithmetic holds for lower-case digits only, and the pairing needs an
// even count. A text that does not parse gives nullopt.
std::optional<std::string> hex_literal_bytes(std::string_view literal, bool quoted_form) {
    auto parsed = util::parse_hex_literal(literal, quoted_form);
    const auto *digits = std::get_if<std::string>(&parsed);
    if (digits == nullptr) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < digits->size(); i += 2) {
        const auto nibble = [](char d) { return d <= '9' ? d - '0' : d - 'a' + 10; };
        bytes += static_cast<char>(nibble((*digits)[i]) * 16 + nibble((*digits)[i + 1]));
    }
    return bytes;
}

// One part of an xid: a string literal ('...', or "..." where that is a string) or a hex literal.
std::optional<std::string> xid_part(CodeScanner &scanner, Backslashes backslashes) {
    auto token = scanner.next_token();
    if (!token) return std::nullopt;
    // The scanner classes a double-quoted text as a Name, so both kinds have to be accepted here.
    const bool string = (token->kind == CodeToken::Kind::Literal && token->text.starts_with('\'')) ||
                        (token->kind == CodeToken::Kind::Name && token->text.starts_with('"'));
    if (string) return string_literal_bytes(token->text, backslashes);
    if (token->kind != CodeToken::Kind::Word) return std::nullopt;
    if (token->text != "X") return hex_literal_bytes(token->text, false);
    auto quoted = scanner.next_token();
    // The quote must touch the X: X'4a' is a hex literal, while X '4a' is two tokens and gives no
    // part.
    if (!quoted || quoted->kind != CodeToken::Kind::Literal || quoted->begin != token->end) return std::nullopt;
    return hex_literal_bytes("X" + quoted->text, true);
}

// The whole text has to be digits that fit 64 bits. An empty text, a sign, a trailing letter as in
// 12a and an overflow all give nullopt.
std::optional<std::uint64_t> decimal(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (failure != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Quotes and backslashes force the hex form, so the literal means the same whatever the session's
// backslash mode: it's becomes X'69742773'. Empty bytes count as plain and give ''.
std::string part_sql(std::string_view bytes) {
    const bool plain = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return c >= ' ' && c <= '~' && c != '\'' && c != '\\'; });
    if (plain) return fmt::format("'{}'", bytes);
    return fmt::format("X'{}'", util::hex_encode({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()}));
}

// Whether the rows of XA RECOVER (formatID, gtrid_length, bqual_length, data) hold `xid`.
bool lists_xid(const Rows &recovered, const Xid &xid) {
    const std::string format_id = std::to_string(xid.format_id);
    const std::string gtrid_length = std::to_string(xid.gtrid.size());
    const std::string bqual_length = std::to_string(xid.bqual.size());
    // XA RECOVER returns both parts joined, so the lengths must match too: ab with c and a with bc
    // both read abc, but their lengths are 2 and 1 against 1 and 2.
    const std::string data = xid.gtrid + xid.bqual;
    for (std::size_t row = 0; row < recovered.size(); ++row) {
        const auto cell = [&](std::size_t column) {
            const auto *value = recovered.raw(row, column);
            return value != nullptr && *value ? std::string_view(**value) : std::string_view();
        };
        if (cell(0) == format_id && cell(1) == gtrid_length && cell(2) == bqual_length && cell(3) == data) return true;
    }
    return false;
}

std::string unidentified_report(const Error &failure) {
    return fmt::format("The script left an XA transaction open that could not be rolled back ({}), and its xid is "
                       "not known. If it is prepared, it still holds its locks and outlives this connection: XA "
                       "RECOVER lists it, and XA COMMIT or XA ROLLBACK with its xid ends it.",
                       failure.message);
}

// The expected prefix goes through database_error as well, so it carries the same wording as a
// real server error. The " (" after the code keeps 1399 from matching a longer number that begins
// with it.
bool is_server_error(const Error &error, std::string_view code) {
    return error.message.starts_with(database_error(fmt::format("{} (", code)).message);
}

// XA_RBROLLBACK, XA_RBTIMEOUT, XA_RBDEADLOCK: the branch is rolled back, for the reason they name.
bool branch_rolled_back(const Result<void> &rolled_back) {
    return rolled_back || is_server_error(rolled_back.error(), "1402") ||
           is_server_error(rolled_back.error(), "1613") || is_server_error(rolled_back.error(), "1614");
}

}  // namespace

// Looks at the first two words only, so true does not promise that started_xid can read the xid.
bool starts_xa_branch(std::string_view statement) {
    CodeScanner scanner(statement, util::sql::Reading::MySql);
    if (scanner.next() != "XA") return false;
    const std::string verb = scanner.next();
    return verb == "START" || verb == "BEGIN";
}

// Reads the parts in order, each later one only after a comma: XA START 'a','b',7 gives gtrid a,
// bqual b and format id 7, while XA START 'a' keeps the empty bqual and format id 1. Any part that
// cannot be read makes the whole xid none, so a half-read xid is never sent.
std::optional<Xid> started_xid(std::string_view statement, Backslashes backslashes) {
    if (!starts_xa_branch(statement)) return std::nullopt;
    CodeScanner scanner(statement, util::sql::Reading::MySql);
    scanner.next();  // XA
    scanner.next();  // START or BEGIN
    Xid xid;
    auto gtrid = xid_part(scanner, backslashes);
    if (!gtrid) return std::nullopt;
    xid.gtrid = std::move(*gtrid);
    auto token = scanner.next_token();
    if (token && token->text == ",") {
        auto bqual = xid_part(scanner, backslashes);
        if (!bqual) return std::nullopt;
        xid.bqual = std::move(*bqual);
        token = scanner.next_token();
        if (token && token->text == ",") {
            auto format_id = scanner.next_token();
            const auto number = format_id && format_id->kind == CodeToken::Kind::Word ? decimal(format_id->text)
                                                                                      : std::nullopt;
            if (!number) return std::nullopt;
            xid.format_id = *number;
            token = scanner.next_token();
        }
    }
    if (token && (token->text == "JOIN" || token->text == "RESUME")) token = scanner.next_token();
    if (token && token->text == ";") token = scanner.next_token();
    // Anything left after the optional JOIN or RESUME and one semicolon means the statement was
    // not fully understood.
    if (token) return std::nullopt;
    return xid;
}

std::string xid_sql(const Xid &xid) {
    std::string sql = part_sql(xid.gtrid);
    // The parts are positional, so an empty bqual is still written when a format id follows:
    // 'a','',7.
    if (!xid.bqual.empty() || xid.format_id != 1) sql += "," + part_sql(xid.bqual);
    if (xid.format_id != 1) sql += fmt::format(",{}", xid.format_id);
    return sql;
}

bool is_xa_branch_refusal(const Error &error) { return is_server_error(error, "1399"); }

XaEnding end_xa_branch(Connection &connection, const std::optional<std::string> &start_statement,
                       const Error &refusal) {
    // The refusal names the branch's state; only a prepared one outlives the session, and a refusal
    // worded otherwise (another message language) may be about one.
    const bool may_outlive_session = refusal.message.find(" ACTIVE state") == std::string::npos &&
                                     refusal.message.find(" IDLE state") == std::string::npos;
    // The literals are read with the backslash mode that the session's status reports at this
    // point.
    const auto xid = start_statement ? started_xid(*start_statement, backslashes_of(connection.server_status()))
                                     : std::nullopt;
    // With no xid there is nothing to name in a statement, so none is sent and the refusal itself
    // becomes the outcome.
    if (!xid) return {refusal, may_outlive_session ? std::optional(unidentified_report(refusal)) : std::nullopt};
    const std::string name = xid_sql(*xid);
    // Refused unless the branch is still active; an idle or prepared one goes straight to the roll-back.
    (void)connection.execute("XA END " + name);
    auto rolled_back = connection.execute("XA ROLLBACK " + name);
    if (branch_rolled_back(rolled_back)) return {runtime::ok(), std::nullopt};
    // An active or idle branch ends with the session, so the failed roll-back is returned with
    // nothing left behind.
    if (!may_outlive_session) return {rolled_back, std::nullopt};
    auto recovered = connection.query("XA RECOVER");
    // The xid is named to the user only when the server lists it as prepared.
    if (recovered && lists_xid(*recovered, *xid)) {
        return {rolled_back, fmt::format("The script left the XA transaction {0} prepared, and rolling it back "
                                         "failed ({1}). It still holds its locks and outlives this connection: end "
                                         "it with XA COMMIT {0} or XA ROLLBACK {0}.",
                                         name, rolled_back.message())};
    }
    // Reached when XA RECOVER failed or does not list the xid, so the report names none.
    return {rolled_back, unidentified_report(rolled_back.error())};
}

}  // namespace morvex::db::mysql_common
