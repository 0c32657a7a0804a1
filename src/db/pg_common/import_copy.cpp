// COPY text lines of import rows and the check of a table that COPY fills as INSERT does; see
// import_copy.hpp.
#include "db/pg_common/import_copy.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "records/json_scan.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::pg_common {
namespace {

// One byte of a value in COPY's text format: the separators and the escape character escaped,
// everything else as it is.
void append_copy_byte(std::string &out, char byte) {
    switch (byte) {
    case '\\': out += "\\\\"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    default: out += byte;
    }
}

// A decoded character: an ASCII one as a COPY byte (it may be a separator or the escape).
void append_copy_character(std::string &out, char32_t code) {
    if (code < 0x80) {
        append_copy_byte(out, static_cast<char>(code));
    } else {
        util::sql::append_utf8(out, code);
    }
}

// Reads the JSON string whose opening quote is at `at` into `out` as a COPY value; the place after
// its closing quote, or none for a text that holds U+0000 (no COPY value can) or is not well formed.
std::optional<std::size_t> append_string(std::string &out, std::string_view text, std::size_t at) {
    for (std::size_t k = at + 1; k < text.size();) {
        // The bytes up to the next quote, escape or control character go as they are.
        std::size_t run = k;
        while (run < text.size() && text[run] != '"' && text[run] != '\\' &&
               static_cast<unsigned char>(text[run]) >= 0x20)
            ++run;
        out.append(text, k, run - k);
        k = run;
        if (k >= text.size()) break;
        const char c = text[k];
        if (c == '"') return k + 1;
        if (c != '\\') {
            append_copy_byte(out, c);
            ++k;
            continue;
        }
        if (k + 1 >= text.size()) return std::nullopt;
        const char escaped = text[k + 1];
        k += 2;
        switch (escaped) {
        case '"': out += '"'; break;
        case '\\': out += "\\\\"; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += "\\n"; break;
        case 'r': out += "\\r"; break;
        case 't': out += "\\t"; break;
        case 'u': {
            auto code = records::json_unicode_escape(text, k - 2);
            if (!code || *code == 0) return std::nullopt;
            k += 4;
            if (*code >= 0xD800 && *code <= 0xDBFF) {
                // The reader accepted the text, so a low half follows.
                const auto low = records::json_unicode_escape(text, k);
                if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                k += 6;
                *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
            } else if (*code >= 0xDC00 && *code <= 0xDFFF) {
                return std::nullopt;
            }
            append_copy_character(out, *code);
            break;
        }
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

bool append_row_values(std::string &out, std::string_view text, std::size_t columns) {
    std::size_t at = records::skip_json_whitespace(text, 0);
    if (at >= text.size() || text[at] != '[') return false;
    at = records::skip_json_whitespace(text, at + 1);
    std::size_t values = 0;
    while (at < text.size() && text[at] != ']') {
        if (values > 0) out += '\t';
        if (++values > columns) return false;
        if (text.substr(at, 4) == "null") {
            out += "\\N";
            at += 4;
        } else if (text[at] == '"') {
            const auto end = append_string(out, text, at);
            if (!end) return false;
            at = *end;
        } else {
            return false;
        }
        at = records::skip_json_whitespace(text, at);
        if (at < text.size() && text[at] == ',') at = records::skip_json_whitespace(text, at + 1);
        else if (at >= text.size() || text[at] != ']') return false;
    }
    return values == columns && at < text.size();
}

}  // namespace

bool append_copy_lines(std::string &out, std::span<const Row> rows, std::size_t columns) {
    const std::size_t was = out.size();
    for (const auto &row : rows) {
        if (columns == 0 || row.size() != columns) {
            out.resize(was);
            return false;
        }
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k > 0) out += '\t';
            if (row[k].is_null()) {
                out += "\\N";
            } else if (row[k].is_string()) {
                const auto &value = row[k].get_ref<const std::string &>();
                if (value.find('\0') != std::string::npos) {
                    out.resize(was);
                    return false;
                }
                for (const char c : value) append_copy_byte(out, c);
            } else {
                out.resize(was);
                return false;
            }
        }
        out += '\n';
    }
    return true;
}

bool append_copy_line(std::string &out, std::string_view row_text, std::size_t columns) {
    const std::size_t was = out.size();
    if (columns == 0 || !append_row_values(out, row_text, columns)) {
        out.resize(was);
        return false;
    }
    out += '\n';
    return true;
}

bool names_kept_whole(const std::vector<std::string> &columns) {
    constexpr std::size_t longest_name = 63;  // NAMEDATALEN - 1
    return std::all_of(columns.begin(), columns.end(),
                       [](const std::string &name) { return name.size() <= longest_name; });
}

bool refused_for_what_it_writes(std::string_view sqlstate) {
    // Class 22 data exception, 23 integrity constraint violation, 42 syntax error or access rule
    // violation (COPY refuses a generated column it names with 42P10, INSERT with 428C9), 54 program
    // limit exceeded (an index row too large) and P0 an exception a routine raised: COPY meets these
    // at the row, while the INSERTs read every value of their chunk first and may be refused for a
    // later row. 25006: a read-only session refuses COPY and INSERT, each by its own name.
    if (sqlstate.size() != 5) return false;
    const std::string_view type = sqlstate.substr(0, 2);
    return type == "22" || type == "23" || type == "42" || type == "54" || type == "P0" || sqlstate == "25006";
}

const char *const copy_fills_as_insert_query = R"(WITH target AS (SELECT to_regclass($1) AS oid),
tree AS (SELECT oid FROM target UNION SELECT relid FROM target, pg_partition_tree(target.oid)),
whole_tree AS (SELECT oid FROM target UNION
               SELECT relid FROM target, pg_partition_tree(coalesce(pg_partition_root(target.oid), target.oid))),
column_types AS (SELECT a.atttypid AS oid FROM pg_attribute a WHERE a.attrelid IN (SELECT oid FROM tree)
                   AND a.attnum > 0 AND NOT a.attisdropped),
domains AS (WITH RECURSIVE under(oid) AS (SELECT oid FROM column_types UNION
              SELECT unnest(ARRAY[t.typbasetype, t.typelem]) FROM pg_type t JOIN under ON t.oid = under.oid)
            SELECT t.oid FROM pg_type t JOIN under ON t.oid = under.oid WHERE t.typtype = 'd')
SELECT coalesce((SELECT c.relkind IN ('r', 'p')
    AND current_setting('statement_timeout') = '0'
    AND NOT EXISTS (SELECT FROM pg_class p WHERE p.oid IN (SELECT oid FROM tree)
                    AND (p.relhasrules OR p.relrowsecurity OR p.relkind NOT IN ('r', 'p')))
    AND NOT EXISTS (SELECT FROM pg_trigger g WHERE g.tgrelid IN (SELECT oid FROM tree) AND NOT g.tgisinternal
                    AND g.tgtype & 4 <> 0)
    AND NOT EXISTS (SELECT FROM pg_constraint k WHERE k.contype = 'f' AND k.conrelid IN (SELECT oid FROM whole_tree)
                    AND k.confrelid IN (SELECT oid FROM whole_tree))
    AND NOT EXISTS (SELECT FROM pg_constraint k JOIN pg_depend d ON d.classid = 'pg_constraint'::regclass
                      AND d.objid = k.oid AND d.refclassid = 'pg_proc'::regclass
                    JOIN pg_proc f ON f.oid = d.refobjid
                    WHERE k.contype = 'c' AND f.provolatile <> 'i'
                      AND (k.conrelid IN (SELECT oid FROM tree) OR k.contypid IN (SELECT oid FROM domains)))
    AND NOT EXISTS (SELECT FROM pg_attribute a WHERE a.attrelid = c.oid AND a.attidentity = 'a'
                    AND a.attname IN (SELECT jsonb_array_elements_text($2::jsonb)))
  FROM pg_class c WHERE c.oid = (SELECT oid FROM target)), false) AS same)";

}  // namespace morvex::db::pg_common
