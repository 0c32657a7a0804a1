// The records a TypeScript declaration file declares, each field with the kind of JSON value its
// type allows, named as field_kinds.hpp names a C++ member's: so the two sides compare as texts.
// Invariant: a type this reader does not know is named as "unknown type …", which matches no C++
// kind, so a declaration it cannot read fails the check instead of passing it.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace morvex::records {

using FieldKinds = std::map<std::string, std::string>;

// Every interface and object type alias by its name, and each member of a union of object types
// tagged by `op` as "<alias>:<op>". A field marked `?` or typed `… | null` is "optional <kind>".
std::map<std::string, FieldKinds> typescript_record_kinds(std::string_view source);

}  // namespace morvex::records
