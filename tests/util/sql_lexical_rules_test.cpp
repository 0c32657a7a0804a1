// Each dialect's lexical reading of a few decisive inputs, as the splitter, the mask and the code
// scanner give it: quote kinds and escapes, nested comments, dollar tags, "#", "--" and executable
// comments. Where an engine's own client reads the input otherwise, the row says why we differ.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "util/sql/code_tokens.hpp"
#include "util/sql/lexical_rules.hpp"
#include "util/sql/statements.hpp"

namespace morvex::util::sql {
namespace {

constexpr SqlDialect P = SqlDialect::PostgreSql, M = SqlDialect::MySql, S = SqlDialect::SqlServer,
                     L = SqlDialect::Sqlite, G = SqlDialect::Generic, C = SqlDialect::Cql;

constexpr const char *backslash = "SELECT 'a\\';b'; SELECT 2";
constexpr const char *e_string = "SELECT E'a\\';b'; SELECT 2";
constexpr const char *quoted_names = "SELECT `a;b`, [c;d]; SELECT 2";
constexpr const char *nested_comment = "SELECT 1 /* a /* b */ ; */ ; SELECT 2";
constexpr const char *word_tag = "SELECT $f$;$f$; SELECT 2";
constexpr const char *digit_tag = "SELECT $1$;$1$; SELECT 2";
constexpr const char *tag_after_name = "SELECT a$f$;$f$; SELECT 2";
constexpr const char *empty_tag = "SELECT $$;$$; SELECT 2";
constexpr const char *hash = "SELECT 1 # a;\nSELECT 2";
constexpr const char *dashes = "SELECT 1 --a;\nSELECT 2";
constexpr const char *executable_comment = "SELECT 1 /*! ; */ ; SELECT 2";

constexpr const char *as_written = "<as written>";
constexpr const char *refused = "<refused>";

std::string pieces(std::string_view text, SqlDialect dialect) {
    std::string joined;
    for (const auto &statement : split_statements(text, dialect)) joined += (joined.empty() ? "" : " | ") + statement;
    return joined;
}

std::string masked(std::string_view text, SqlDialect dialect) {
    const auto mask = mask_quoted_literals(text, dialect);
    return !mask ? refused : *mask == text ? as_written : *mask;
}

// The tokens of a reading, a literal as "L" and a quoted name as "N".
std::string code(std::string_view text, Reading reading) {
    CodeScanner scanner(text, reading);
    std::string joined;
    for (auto token = scanner.next_token(); token; token = scanner.next_token()) {
        const std::string shown = token->kind == CodeToken::Kind::Literal ? "L"
                                  : token->kind == CodeToken::Kind::Name  ? "N"
                                                                          : token->text;
        joined += (joined.empty() ? "" : " ") + shown;
    }
    return joined;
}

TEST(LexicalReading, SplitAndMaskPerDialect) {
    const struct {
        const char *label;
        const char *input;
        std::vector<SqlDialect> dialects;
        const char *pieces;
        const char *masked;
    } cases[] = {
        // mariadb, psql and sqlite3 cut these where we do.
        {"backslash escapes", backslash, {M}, "SELECT 'a\\';b' | SELECT 2", "SELECT '     '; SELECT 2"},
        {"backslash plain", backslash, {P, S, L, G, C}, "SELECT 'a\\' | b'; SELECT 2", refused},
        {"E string", e_string, {P, M}, "SELECT E'a\\';b' | SELECT 2", "SELECT E'     '; SELECT 2"},
        {"no E string", e_string, {S, L, G, C}, "SELECT E'a\\' | b'; SELECT 2", refused},
        // The splitter steps over every engine's quoted names (psql and mariadb cut inside [c;d]);
        // the mask hides only the dialect's own.
        {"names, PostgreSQL and MySQL",
         quoted_names,
         {P, M},
         "SELECT `a;b`, [c;d] | SELECT 2",
         "SELECT `   `, [c;d]; SELECT 2"},
        {"names, SQL Server", quoted_names, {S}, "SELECT `a;b`, [c;d] | SELECT 2", "SELECT `a;b`, [   ]; SELECT 2"},
        {"names, SQLite", quoted_names, {L, G}, "SELECT `a;b`, [c;d] | SELECT 2", "SELECT `   `, [   ]; SELECT 2"},
        {"names, CQL", quoted_names, {C}, "SELECT `a;b`, [c;d] | SELECT 2", as_written},
        {"comments nest", nested_comment, {P}, "SELECT 1 /* a /* b */ ; */ | SELECT 2", as_written},
        {"comments end at */", nested_comment, {M, S, L, G, C}, "SELECT 1 /* a /* b */ | */ | SELECT 2", as_written},
        {"word tag, masked", word_tag, {P}, "SELECT $f$;$f$ | SELECT 2", "SELECT $f$ $f$; SELECT 2"},
        // mariadb cuts inside: a MySQL program may be written in dollar quotes, so they stay whole.
        {"word tag, kept whole", word_tag, {M, S, G, C}, "SELECT $f$;$f$ | SELECT 2", as_written},
        {"no dollar quotes", word_tag, {L}, "SELECT $f$ | $f$ | SELECT 2", as_written},
        // psql reads $1 as a parameter and cuts; the splitter steps over a digit tag too, never
        // cutting inside what some engine might read as a dollar quote.
        {"digit tag", digit_tag, {P, M, S, G, C}, "SELECT $1$;$1$ | SELECT 2", as_written},
        {"digit tag, SQLite", digit_tag, {L}, "SELECT $1$ | $1$ | SELECT 2", as_written},
        {"tag after a name", tag_after_name, {P}, "SELECT a$f$ | $f$; SELECT 2", refused},
        {"tag after a name, unmasked", tag_after_name, {M, S, G, C}, "SELECT a$f$ | $f$; SELECT 2", as_written},
        {"tag after a name, SQLite", tag_after_name, {L}, "SELECT a$f$ | $f$ | SELECT 2", as_written},
        {"empty tag, masked", empty_tag, {P, C}, "SELECT $$;$$ | SELECT 2", "SELECT $$ $$; SELECT 2"},
        {"empty tag", empty_tag, {M, S, G}, "SELECT $$;$$ | SELECT 2", as_written},
        {"empty tag, SQLite", empty_tag, {L}, "SELECT $$ | $$ | SELECT 2", as_written},
        {"# comment", hash, {M}, "SELECT 1 # a;\nSELECT 2", as_written},
        {"# operator", hash, {P, S, L, G, C}, "SELECT 1 # a | SELECT 2", as_written},
        {"-- needs a blank", dashes, {M}, "SELECT 1 --a | SELECT 2", as_written},
        {"-- comment", dashes, {P, S, L, G, C}, "SELECT 1 --a;\nSELECT 2", as_written},
        // mariadb cuts inside /*! ... */; the splitter steps over it whole, as a comment.
        {"executable comment", executable_comment, {P, M, S, L, G, C}, "SELECT 1 /*! ; */ | SELECT 2", as_written},
    };
    for (const auto &c : cases) {
        for (SqlDialect dialect : c.dialects) {
            SCOPED_TRACE(std::string(c.label) + " in dialect " + std::to_string(static_cast<int>(dialect)));
            EXPECT_EQ(pieces(c.input, dialect), c.pieces);
            EXPECT_EQ(masked(c.input, dialect), c.masked);
        }
    }
}

TEST(LexicalReading, CodeTokensPerReading) {
    const Reading standard = Reading::Standard, mysql = Reading::MySql, sql_server = Reading::SqlServer;
    const struct {
        const char *input;
        std::vector<Reading> readings;
        const char *tokens;
    } cases[] = {
        {backslash, {standard, sql_server, Reading::MySqlNoBackslashEscapes}, "SELECT L ; B L"},
        {backslash, {mysql, Reading::MySqlAnsiQuotes}, "SELECT L ; SELECT 2"},
        {e_string, {standard, mysql}, "SELECT E L ; SELECT 2"},
        {e_string, {sql_server}, "SELECT E L ; B L"},
        {quoted_names, {standard, mysql}, "SELECT N , [ C ; D ] ; SELECT 2"},
        {quoted_names, {sql_server}, "SELECT ` A ; B ` , N ; SELECT 2"},
        {nested_comment, {standard, sql_server}, "SELECT 1 ; SELECT 2"},
        {nested_comment, {mysql}, "SELECT 1 ; * / ; SELECT 2"},
        {word_tag, {standard, mysql}, "SELECT L ; SELECT 2"},
        {word_tag, {sql_server}, "SELECT $ F$ ; $ F$ ; SELECT 2"},
        {digit_tag, {standard, mysql, sql_server}, "SELECT $ 1$ ; $ 1$ ; SELECT 2"},
        {tag_after_name, {standard, mysql}, "SELECT A$F$ ; L"},
        {tag_after_name, {sql_server}, "SELECT A$F$ ; $ F$ ; SELECT 2"},
        {empty_tag, {standard, mysql}, "SELECT L ; SELECT 2"},
        {empty_tag, {sql_server}, "SELECT $ $ ; $ $ ; SELECT 2"},
        {hash, {standard, sql_server}, "SELECT 1 # A ; SELECT 2"},
        {hash, {mysql}, "SELECT 1 SELECT 2"},
        {dashes, {standard, sql_server}, "SELECT 1 SELECT 2"},
        {dashes, {mysql}, "SELECT 1 - - A ; SELECT 2"},
        // The server runs what an executable comment holds.
        {executable_comment, {standard, sql_server}, "SELECT 1 ; SELECT 2"},
        {executable_comment, {mysql}, "SELECT 1 ; ; SELECT 2"},
    };
    for (const auto &c : cases) {
        for (Reading reading : c.readings) {
            SCOPED_TRACE(std::string(c.input) + " in reading " + std::to_string(static_cast<int>(reading)));
            EXPECT_EQ(code(c.input, reading), c.tokens);
        }
    }
}

// The tag classes of each use: "€" is no word character but starts a PostgreSQL tag, "é" is both.
TEST(LexicalReading, DollarTagsOfEachUse) {
    constexpr DollarQuoteRule scanner{DollarTags::Words, true}, splitter{DollarTags::AnyWords, true},
        postgresql_mask{DollarTags::PostgreSqlNames, false}, cql_mask{DollarTags::Empty, false};
    const struct {
        const char *text;
        DollarQuoteRule rule;
        std::optional<std::size_t> end;  // in code points
    } cases[] = {
        {"$é$x$é$ y", scanner, 7},         {"$é$x$é$ y", postgresql_mask, 7},  {"$€$x$€$ y", scanner, {}},
        {"$€$x$€$ y", splitter, {}},       {"$€$x$€$ y", postgresql_mask, 7},  {"$1$x$1$ y", scanner, {}},
        {"$1$x$1$ y", splitter, 7},        {"$1$x$1$ y", postgresql_mask, {}}, {"$a1$x$a1$", postgresql_mask, 9},
        {"$a€$x$a€$", postgresql_mask, 9}, {"$a€$x$a€$", scanner, {}},         {"a$$x$$", splitter, {}},
        {"a$$x$$", postgresql_mask, 6},    {"$a$x$$", cql_mask, {}},           {"a$$x$$ y", cql_mask, 6},
        {"$t$ open", scanner, 8},
    };
    for (const auto &c : cases) {
        const CodePoints cps = decode_utf8(c.text);
        const std::size_t open = cps.find(U'$');
        const auto section = dollar_quote_at(cps, open, c.rule);
        SCOPED_TRACE(std::string(c.text) + " with tags " + std::to_string(static_cast<int>(c.rule.tags)));
        EXPECT_EQ(section ? std::optional(section->end) : std::nullopt, c.end);
        // Read over UTF-8 the same rule finds the same section, in bytes.
        const auto in_bytes = dollar_quote_at(std::string_view(c.text), encode_utf8(cps.substr(0, open)).size(),
                                              c.rule);
        ASSERT_EQ(in_bytes.has_value(), section.has_value());
        if (section) {
            EXPECT_EQ(in_bytes->end, encode_utf8(cps.substr(0, section->end)).size());
        }
    }
}

}  // namespace
}  // namespace morvex::util::sql
