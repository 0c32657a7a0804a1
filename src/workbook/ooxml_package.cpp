// Relationship parts of Office Open XML packages. Invariant: only internal targets are answered;
// an external one (a link to a file or web address) is never followed.
#include "workbook/ooxml_package.hpp"

#include "workbook/xml_parser.hpp"

namespace morvex::workbook {
namespace {

// Appends to the caller's vector in document order. It keeps only a view of the source path and a
// reference to that vector, so both must outlive the parse.
class RelationshipsHandler final : public XmlHandler {
public:
    RelationshipsHandler(std::string_view source, std::vector<Relationship> &out) : source_(source), out_(out) {}

    void start_element(const XmlName &name, const XmlAttributes &attributes) override {
        if (name.local != "Relationship") return;
        // A missing TargetMode counts as internal. External targets are dropped here, before
        // resolve_part could turn a web address into something that looks like a part path.
        if (attributes.get("TargetMode").value_or("Internal") != "Internal") return;
        out_.push_back({std::string(attributes.get("Id").value_or("")),
                        std::string(attributes.get("Type").value_or("")),
                        resolve_part(source_, attributes.get("Target").value_or(""))});
    }
    void end_element(const XmlName &) override {}
    void text(std::string_view) override {}

private:
    std::string_view source_;
    std::vector<Relationship> &out_;
};

// The relationships of a part lie in a _rels folder beside it: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels", and "a.xml" gives "_rels/a.xml.rels".
std::string relationships_part_of(std::string_view part) {
    const auto slash = part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

}  // namespace

// Only the text after the last slash counts, so types that differ just in their namespace prefix
// compare equal. A type without a slash is returned whole.
std::string_view relationship_kind(std::string_view type) {
    const auto slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// Resolves a target against the folder of its source part and returns a path without a leading
// slash. From "xl/worksheets/sheet1.xml", "../media/a.png" starts with the segments xl and
// worksheets, drops the latter and gives "xl/media/a.png". A target starting with a slash ignores
// the source's folder.
std::string resolve_part(std::string_view source, std::string_view target) {
    std::vector<std::string_view> segments;
    if (!target.starts_with('/')) {
        std::string_view folder = source.substr(0, source.rfind('/') == std::string_view::npos ? 0 : source.rfind('/'));
        while (!folder.empty()) {
            const auto slash = folder.find('/');
            segments.push_back(folder.substr(0, slash));
            folder = slash == std::string_view::npos ? std::string_view{} : folder.substr(slash + 1);
        }
    }
    while (!target.empty()) {
        const auto slash = target.find('/');
        const auto segment = target.substr(0, slash);
        target = slash == std::string_view::npos ? std::string_view{} : target.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // A ".." with nothing left to drop is ignored, so a path cannot climb above the
            // package root.
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string path;
    for (const auto segment : segments) {
        if (!path.empty()) path += '/';
        path += segment;
    }
    return path;
}

Result<std::vector<Relationship>> read_relationships(ZipArchive &archive, std::string_view part) {
    std::vector<Relationship> relationships;
    const std::string rels = part.empty() ? std::string("_rels/.rels") : relationships_part_of(part);
    // A part without relationships is normal, so this is an empty list and not an error.
    if (!archive.contains(rels)) return relationships;
    RelationshipsHandler handler(part, relationships);
    auto parsed = parse_xml_part(archive, rels, handler);
    if (!parsed) return std::move(parsed).error();
    return relationships;
}

// The first match in document order wins; an empty string means there is none.
std::string part_of_kind(const std::vector<Relationship> &relationships, std::string_view kind) {
    for (const auto &relationship : relationships)
        if (relationship_kind(relationship.type) == kind) return relationship.target;
    return {};
}

std::map<std::string, std::string, std::less<>> targets_by_id(const std::vector<Relationship> &relationships) {
    std::map<std::string, std::string, std::less<>> targets;
    // emplace leaves an existing key alone, so the first of several relationships with the same id
    // is kept.
    for (const auto &relationship : relationships) targets.emplace(relationship.id, relationship.target);
    return targets;
}

// The empty source makes targets resolve from the package root. Callers must tell a failed read
// from an empty string, which means no such relationship.
Result<std::string> office_document_part(ZipArchive &archive) {
    auto relationships = read_relationships(archive, "");
    if (!relationships) return std::move(relationships).error();
    for (const auto &relationship : *relationships)
        if (relationship_kind(relationship.type) == "officeDocument") return relationship.target;
    return std::string();
}

}  // namespace morvex::workbook
