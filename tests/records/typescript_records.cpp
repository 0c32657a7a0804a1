// Reads the declarations of records.ts far enough to name each field's kind: interfaces, type
// aliases, unions, arrays, tuples and string literals. Invariant: brackets and quotes are matched
// before any split, so a `|`, `;` or `,` inside a nested type never splits the type around it.
#include "records/typescript_records.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace morvex::records {
namespace {

using Declarations = std::map<std::string, std::string, std::less<>>;

// The backtick counts too, so template literals are skipped like quoted texts.
bool is_quote(char c) { return c == '\'' || c == '"' || c == '`'; }

// The index just past the string literal that opens at `at`.
std::size_t past_literal(std::string_view text, std::size_t at) {
    const char quote = text[at];
    // Starts behind the opening quote, which would otherwise be taken for the closing one. A
    // backslash moves on by two, so an escaped quote does not end the literal.
    std::size_t i = at + 1;
    while (i < text.size() && text[i] != quote) i += text[i] == '\\' ? 2 : 1;
    // The limit matters for an unclosed literal: a backslash as the last character pushes i one
    // past the end, and callers use the result as an index into the text.
    return std::min(i + 1, text.size());
}

std::string without_comments(std::string_view source) {
    std::string text;
    for (std::size_t i = 0; i < source.size();) {
        if (is_quote(source[i])) {
            const std::size_t end = past_literal(source, i);
            text.append(source.substr(i, end - i));
            i = end;
        } else if (source.substr(i, 2) == "//") {
            // Stops at the newline, which the next round copies. With no newline left, find gives
            // npos and min turns that into the end of the source.
            i = std::min(source.find('\n', i), source.size());
        } else if (source.substr(i, 2) == "/*") {
            const std::size_t end = source.find("*/", i + 2);
            i = end == std::string_view::npos ? source.size() : end + 2;
            text += ' ';
        } else {
            text += source[i++];
        }
    }
    return text;
}

// Returns a view into the same characters, valid as long as the caller's text. The casts are
// needed because std::isspace is undefined for negative char values.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The parts of `text` between the `separator`s that stand outside every bracket and literal.
std::vector<std::string_view> split_outside_brackets(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (is_quote(c)) {
            i = past_literal(text, i);
            continue;
        }
        // Angle brackets count here, so the comma in Record<string, number> does not split the
        // type.
        if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
        if (c == ')' || c == ']' || c == '}' || c == '>') --depth;
        if (c == separator && depth == 0) {
            parts.push_back(trimmed(text.substr(start, i - start)));
            start = i + 1;
        }
        ++i;
    }
    parts.push_back(trimmed(text.substr(start)));
    // Drops empty parts, so "a; b;" gives two parts and not three, and blank text gives none.
    // Callers must therefore expect an empty list.
    std::erase_if(parts, [](std::string_view part) { return part.empty(); });
    return parts;
}

// The text between the bracket that opens at `at` and the one that closes it.
std::string_view bracketed(std::string_view text, std::size_t at) {
    // Expects a bracket at `at`, which raises the depth to 1; the text ends where it is back at 0.
    // For "{a:{b}}c" from 0 the result is "a:{b}".
    int depth = 0;
    for (std::size_t i = at; i < text.size();) {
        if (is_quote(text[i])) {
            i = past_literal(text, i);
            continue;
        }
        if (text[i] == '{' || text[i] == '[' || text[i] == '(') ++depth;
        if (text[i] == '}' || text[i] == ']' || text[i] == ')') {
            if (--depth == 0) return text.substr(at + 1, i - at - 1);
        }
        ++i;
    }
    // The bracket is not closed, so the rest of the text is taken.
    return text.substr(at + 1);
}

bool is_string_literal(std::string_view type) { return !type.empty() && is_quote(type.front()); }

bool is_object_literal(std::string_view type) { return type.starts_with('{'); }

// Every part of a union is an object type: a tagged union, itself a record.
bool is_object_union(const std::vector<std::string_view> &parts) {
    // std::all_of is true for an empty list, so the first test is what keeps an empty type from
    // counting as an object.
    return !parts.empty() && std::all_of(parts.begin(), parts.end(), is_object_literal);
}

// Declared ahead because the three functions call each other: a kind may need a name looked up,
// whose declaration is again a type.
std::string kind_of(std::string_view type, const Declarations &declarations);

std::string kind_of_name(std::string_view name, const Declarations &declarations) {
    const auto found = declarations.find(name);
    if (found == declarations.end()) return "unknown type " + std::string(name);
    const auto parts = split_outside_brackets(found->second, '|');
    // Object types stop at their name and are not entered, which also lets an interface refer to
    // itself without endless recursion.
    if (is_object_union(parts)) return "object " + std::string(name);
    return kind_of(found->second, declarations);
}

std::string kind_of_single(std::string_view type, const Declarations &declarations) {
    // Tested before the brackets, so that (string | null)[] is a list and not a group. One pair is
    // removed per call: string[][] becomes "list of list of text".
    if (type.ends_with("[]")) return "list of " + kind_of(type.substr(0, type.size() - 2), declarations);
    if (type.starts_with('(') && type.ends_with(')')) return kind_of(bracketed(type, 0), declarations);
    if (type.starts_with('[')) {
        // Elements are named in order, so [string, number] becomes "[text, number]".
        std::string kinds;
        for (const auto element : split_outside_brackets(bracketed(type, 0), ',')) {
            kinds += (kinds.empty() ? "" : ", ") + kind_of(element, declarations);
        }
        return "[" + kinds + "]";
    }
    if (is_object_literal(type)) return "object";
    if (is_string_literal(type) || type == "string") return "text";
    if (type == "number") return "number";
    if (type == "boolean") return "boolean";
    if (type == "unknown") return "value";
    return kind_of_name(type, declarations);
}

// A union of string literals is a text; of several other kinds, any JSON value (as CellValue is).
std::string kind_of(std::string_view type, const Declarations &declarations) {
    auto parts = split_outside_brackets(type, '|');
    // null is removed before the parts are counted, so string | null is left with one part and
    // becomes "optional text".
    const bool nullable = std::erase(parts, "null") > 0;
    std::string kind;
    if (parts.size() == 1) {
        kind = kind_of_single(parts.front(), declarations);
    } else if (!parts.empty() && std::all_of(parts.begin(), parts.end(), is_string_literal)) {
        kind = "text";
    } else {
        // Returns without the optional mark even when null was among the parts, since null is
        // itself a JSON value.
        return "value";
    }
    // An alias may already be optional, so the mark is not added a second time.
    return nullable && !kind.starts_with("optional ") ? "optional " + kind : kind;
}

struct RawField {
    std::string name;
    bool may_be_absent = false;
    // A view into the declaration text, so the declarations must outlive the field.
    std::string_view type;
};

std::vector<RawField> raw_fields(std::string_view object_type) {
    std::vector<RawField> fields;
    for (const auto member : split_outside_brackets(bracketed(object_type, 0), ';')) {
        // The first colon ends the name; later ones belong to a nested type, as in a: {b: string}.
        const std::size_t colon = member.find(':');
        if (colon == std::string_view::npos) continue;
        RawField field;
        std::string_view name = trimmed(member.substr(0, colon));
        field.may_be_absent = name.ends_with('?');
        if (field.may_be_absent) name.remove_suffix(1);
        field.name = std::string(name);
        field.type = trimmed(member.substr(colon + 1));
        fields.push_back(std::move(field));
    }
    return fields;
}

FieldKinds kinds_of_fields(const std::vector<RawField> &fields, const Declarations &declarations) {
    FieldKinds kinds;
    for (const auto &field : fields) {
        std::string kind = kind_of(field.type, declarations);
        // A question mark and a null union give the same kind: both name?: string and name: string
        // | null are "optional text".
        if (field.may_be_absent && !kind.starts_with("optional ")) kind = "optional " + kind;
        kinds[field.name] = std::move(kind);
    }
    return kinds;
}

bool is_name_character(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Each exported interface's body and each exported type alias's right-hand side, by name.
Declarations declarations_of(std::string_view text) {
    Declarations declarations;
    for (std::size_t at = text.find("export "); at != std::string_view::npos; at = text.find("export ", at + 1)) {
        std::string_view rest = trimmed(text.substr(at + 7));
        const bool interface = rest.starts_with("interface ");
        if (!interface && !rest.starts_with("type ")) continue;
        rest = trimmed(rest.substr(interface ? 10 : 5));
        std::size_t name_end = 0;
        while (name_end < rest.size() && is_name_character(rest[name_end])) ++name_end;
        const std::string name(rest.substr(0, name_end));
        rest = trimmed(rest.substr(name_end));
        std::string_view type;
        if (interface) {
            // An interface is recorded when its brace follows the name directly.
            if (!rest.starts_with('{')) continue;
            // bracketed leaves out the two braces, so 2 is added to keep them; the object test
            // looks for the opening one.
            type = rest.substr(0, bracketed(rest, 0).size() + 2);
        } else {
            if (!rest.starts_with('=')) continue;
            // Semicolons inside braces do not count, so an alias of object types is kept whole up
            // to its own end.
            const auto statements = split_outside_brackets(rest.substr(1), ';');
            if (statements.empty()) continue;
            type = statements.front();
            // Removes the bar that may lead a union written one part per line.
            if (type.starts_with('|')) type = trimmed(type.substr(1));
        }
        declarations[name] = std::string(type);
    }
    return declarations;
}

}  // namespace

std::map<std::string, FieldKinds> typescript_record_kinds(std::string_view source) {
    // The text without comments is a temporary that ends with this statement. That is why the
    // declarations hold copies of the types, and the views taken below point into those copies.
    const Declarations declarations = declarations_of(without_comments(source));
    std::map<std::string, FieldKinds> records;
    for (const auto &[name, type] : declarations) {
        const auto parts = split_outside_brackets(type, '|');
        // Aliases of texts, lists and the like are no records of their own; they are resolved
        // where a field uses them.
        if (!is_object_union(parts)) continue;
        if (parts.size() == 1) {
            records[name] = kinds_of_fields(raw_fields(type), declarations);
            continue;
        }
        // A union of several objects gives one record per part, under the union's name and the
        // part's tag: a part of Change with op: 'drop' becomes "Change:drop". Parts without a
        // literal op are passed over.
        for (const auto part : parts) {
            const auto fields = raw_fields(part);
            const auto tag = std::find_if(fields.begin(), fields.end(), [](const auto &f) { return f.name == "op"; });
            if (tag == fields.end() || !is_string_literal(tag->type)) continue;
            // Cuts the quotes from both ends of the literal.
            const std::string_view op = tag->type.substr(1, tag->type.size() - 2);
            records[name + ":" + std::string(op)] = kinds_of_fields(fields, declarations);
        }
    }
    return records;
}

}  // namespace morvex::records
