// The state machine of SQLite's sqlite3_complete(), used to cut a script instead of only to judge
// it, and the engine tokenizer's test for a piece that compiles to no statement. Every delimiter
// either knows is ASCII and every byte from 0x80 up is part of a name, so UTF-8 is scanned byte by
// byte with the engine's own classes; nothing here may treat a byte differently from the engine.
#include "util/sql/sqlite_statements.hpp"

#include <cstdint>

#include "util/sql/text_model.hpp"

namespace morvex::util::sql {
namespace {

enum Token : std::uint8_t { Semicolon, Blank, Other, Explain, Create, Temp, Trigger, End };

enum State : std::uint8_t {
    Invalid,      // nothing but blanks yet
    Start,        // just after a statement's ending semicolon
    Normal,       // in a statement that the next semicolon ends
    Explaining,   // after a leading EXPLAIN
    Creating,     // after a leading CREATE [TEMP]
    InTrigger,    // in CREATE TRIGGER: only "; END ;" ends it
    TriggerSemi,  // after a semicolon inside the trigger
    TriggerEnd,   // after "; END" inside the trigger
};

// Rows: the state; columns: the token.
constexpr State transitions[8][8] = {
    //                Semicolon    Blank        Other      Explain     Create    Temp       Trigger    End
    /* Invalid */ {Start, Invalid, Normal, Explaining, Creating, Normal, Normal, Normal},
    /* Start */ {Start, Start, Normal, Explaining, Creating, Normal, Normal, Normal},
    /* Normal */ {Start, Normal, Normal, Normal, Normal, Normal, Normal, Normal},
    /* Explaining */ {Start, Explaining, Explaining, Normal, Creating, Normal, Normal, Normal},
    /* Creating */ {Start, Creating, Normal, Normal, Normal, Creating, InTrigger, Normal},
    /* InTrigger */ {TriggerSemi, InTrigger, InTrigger, InTrigger, InTrigger, InTrigger, InTrigger, InTrigger},
    /* TriggerSemi */ {TriggerSemi, TriggerSemi, InTrigger, InTrigger, InTrigger, InTrigger, InTrigger, TriggerEnd},
    /* TriggerEnd */ {Start, TriggerEnd, InTrigger, InTrigger, InTrigger, InTrigger, InTrigger, InTrigger},
};

// The engine's identifier bytes: ASCII letters and digits, "_", "$" and every byte from 0x80 up.
bool is_name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

Token name_token(std::string_view name) {
    if (ascii_iequals(name, "create")) return Create;
    if (ascii_iequals(name, "trigger")) return Trigger;
    if (ascii_iequals(name, "temp") || ascii_iequals(name, "temporary")) return Temp;
    if (ascii_iequals(name, "end")) return End;
    if (ascii_iequals(name, "explain")) return Explain;
    return Other;
}

struct Scanned {
    Token token;
    std::size_t end;  // the byte after the token
};

// The byte after the first `close` from `from` on, or the end of the text: an unterminated quote
// or comment takes the rest of the script.
std::size_t past(std::string_view script, std::string_view close, std::size_t from) {
    const std::size_t at = script.find(close, from);
    return at == std::string_view::npos ? script.size() : at + close.size();
}

Scanned next_token(std::string_view script, std::size_t i) {
    const auto c = static_cast<unsigned char>(script[i]);
    const char next = i + 1 < script.size() ? script[i + 1] : '\0';
    switch (c) {
    case ';': return {Semicolon, i + 1};
    case ' ':
    case '\r':
    case '\t':
    case '\n':
    case '\f': return {Blank, i + 1};
    case '/':
        if (next == '*') return {Blank, past(script, "*/", i + 2)};
        return {Other, i + 1};
    case '-':
        if (next == '-') return {Blank, past(script, "\n", i + 2)};
        return {Other, i + 1};
    case '[': return {Other, past(script, "]", i + 1)};
    case '`':
    case '"':
    case '\'':
        // A doubled quote closes and opens again, which ends in the same place.
        return {Other, past(script, std::string_view(&script[i], 1), i + 1)};
    default: {
        if (!is_name_byte(c)) return {Other, i + 1};
        std::size_t end = i + 1;
        while (end < script.size() && is_name_byte(static_cast<unsigned char>(script[end]))) ++end;
        return {name_token(script.substr(i, end - i)), end};
    }
    }
}

// The tokenizer's blanks: a run starts at one of these five and goes on through vertical tabs too
// (a vertical tab that starts a token is illegal).
bool starts_blank_run(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool continues_blank_run(char c) { return starts_blank_run(c) || c == '\v'; }

// The engine compiles the piece to no statement: it holds only blanks and comments. Its tokenizer,
// unlike sqlite3_complete(), reads a "/*" that ends the text as a slash.
bool runs_nothing(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size();) {
        if (starts_blank_run(piece[i])) {
            while (++i < piece.size() && continues_blank_run(piece[i])) {
            }
        } else if (piece.substr(i).starts_with("--")) {
            i = piece.find('\n', i);
            if (i == std::string_view::npos) return true;
        } else if (piece.substr(i).starts_with("/*") && i + 2 < piece.size()) {
            i = past(piece, "*/", i + 2);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> split_sqlite_statements(std::string_view script) {
    std::vector<std::string> statements;
    std::size_t start = 0;
    const auto close_piece = [&](std::size_t end) {
        const std::string_view piece = script.substr(start, end - start);
        const std::string_view statement = trim(piece);
        if (!statement.empty() && !runs_nothing(piece)) statements.emplace_back(statement);
    };
    State state = Invalid;
    for (std::size_t i = 0; i < script.size();) {
        const Scanned scanned = next_token(script, i);
        state = transitions[state][scanned.token];
        if (scanned.token == Semicolon && state == Start) {
            close_piece(i);
            start = scanned.end;
        }
        i = scanned.end;
    }
    close_piece(script.size());
    return statements;
}

}  // namespace morvex::util::sql
