// The texts with which a record or argument reader refuses a JSON value. Their wording is what the
// interface shows and matches on, so every refusal is built here and nowhere else.
#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::records {

using Json = nlohmann::json;

// What a refusal says of the value it met: "null", "integer `5`", "string \"x\"", "map" ...
std::string describe_value(const Json &value);

// The shortest text that reads back as the same double, with ".0" on whole numbers.
std::string shortest_float_text(double value);

Error invalid_type(const Json &found, std::string_view expected);
// The invalid-type text naming only the kind of value met ("string", "integer" ...), for secrets.
Error invalid_type_of_kind(const Json &found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error unknown_variant(std::string_view text, std::span<const std::string_view> accepted);

}  // namespace morvex::records
