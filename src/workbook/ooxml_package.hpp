// The package layer shared by .xlsx/.xlsm and .xlsb: relationship parts and the paths they point
// to. Invariant: every path answered is a part name inside the archive (no leading "/", no "..").
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/zip_archive.hpp"

namespace morvex::workbook {

struct Relationship {
    std::string id;
    std::string type;    // the full type URI; compare its last segment with relationship_kind
    std::string target;  // resolved against the source part's folder
};

// The last segment of a relationship type ("worksheet", "styles", "officeDocument"), which is the
// same in the transitional and the strict namespaces.
std::string_view relationship_kind(std::string_view type);

// The relationships of `part` (from "<folder>/_rels/<name>.rels"); none when that part is absent.
// `part` is empty for the package's own relationships ("_rels/.rels").
Result<std::vector<Relationship>> read_relationships(ZipArchive &archive, std::string_view part);

// The target of the first relationship of this kind; empty when there is none. A package has one
// shared strings part and one styles part, however often its relationships repeat them.
std::string part_of_kind(const std::vector<Relationship> &relationships, std::string_view kind);

// The target of each relationship by its id, for looking up the parts a workbook lists; the first
// of equal ids wins.
std::map<std::string, std::string, std::less<>> targets_by_id(const std::vector<Relationship> &relationships);

// The package's main part (the workbook), or an empty text when the archive has no package
// relationships or none of kind "officeDocument".
Result<std::string> office_document_part(ZipArchive &archive);

// `target` resolved against the folder of `source`; an absolute target starts from the root.
std::string resolve_part(std::string_view source, std::string_view target);

}  // namespace morvex::workbook
